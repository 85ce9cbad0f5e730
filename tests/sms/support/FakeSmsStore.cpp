/*
 * Keeps the service's tables as plain vectors, maps and sets and answers the SmsStore calls from
 * them. Nearly every call first goes through reach(), so setDown(true) makes them throw the error
 * a lost MySQL connection throws. dueRows and leaseRow count the call before that check, so their
 * counters include failed attempts. Storing a result drops the row's lease, and expireLeases()
 * turns leases into abandoned ones that leaseRow hands over. inTransaction snapshots part of the
 * state so a failing body leaves those tables as they were.
 */
#include "sms/support/FakeSmsStore.h"

#include "shared/Gbk.h"
#include "shared/db/Connection.h"
#include "sms/DestinationNumber.h"

#include <algorithm>
#include <stdexcept>

namespace mis::test {
namespace {

constexpr unsigned kServerGone = 2006; // CR_SERVER_GONE_ERROR

} // namespace

void FakeSmsStore::reach() const {
    if (m_down)
        throw db::DbError("MySQL server has gone away", kServerGone);
}

long long FakeSmsStore::queue(const std::string& destination, const std::string& text,
                              const std::string& dingshi) {
    Row r;
    r.id = m_nextId++;
    r.destination = destination;
    r.text = text;
    // An empty due time becomes a time that compares below any current "YYYY-MM-DD hh:mm:ss"
    // string, so the row is due at once.
    r.dingshi = dingshi.empty() ? "2000-01-01 00:00:00" : dingshi;
    m_rows.push_back(r);
    return r.id;
}

long long FakeSmsStore::queueWithId(long long id, const std::string& destination, const std::string& text,
                                    const std::string& dingshi) {
    Row r;
    r.id = id;
    r.destination = destination;
    r.text = text;
    r.dingshi = dingshi.empty() ? "2000-01-01 00:00:00" : dingshi;
    m_rows.push_back(r);
    // Keeps later queue() ids above this one: with m_nextId 5, an id of 3 leaves it at 5, an id of
    // 9 raises it to 10.
    m_nextId = std::max(m_nextId, id + 1);
    return r.id;
}

const FakeSmsStore::Row& FakeSmsStore::row(long long id) const {
    for (const Row& r : m_rows)
        if (r.id == id)
            return r;
    throw std::out_of_range("no row " + std::to_string(id));
}

int FakeSmsStore::resultWrites(long long id) const {
    auto it = m_resultWrites.find(id);
    return it == m_resultWrites.end() ? 0 : it->second;
}

std::vector<std::string> FakeSmsStore::warningTexts() const {
    std::vector<std::string> out;
    for (const Warning& w : m_warnings)
        out.push_back(gbkToUtf8(w.message));
    return out;
}

std::vector<sms::SmsConfig> FakeSmsStore::loadConfigRows() {
    reach();
    return m_config;
}

void FakeSmsStore::writeStatus(const std::string& holder, const std::vector<sms::StatusRow>& rows) {
    reach();
    m_status[holder] = rows;
    ++m_statusWrites;
}

std::vector<sms::StatusRow> FakeSmsStore::statusRows(const std::string& holder) const {
    const auto it = m_status.find(holder);
    return it == m_status.end() ? std::vector<sms::StatusRow>{} : it->second;
}

std::vector<sms::QueuedMessage> FakeSmsStore::dueRows(const std::string& now, long long afterId, int limit) {
    ++m_dueQueries;
    reach();
    std::vector<const Row*> byId;
    for (const Row& r : m_rows)
        if (!r.sendtime && r.dingshi <= now && r.id > afterId)
            byId.push_back(&r);
    // queueWithId can append a lower id after higher ones, so the rows are sorted before the limit
    // is applied; the limit keeps the lowest ids.
    std::sort(byId.begin(), byId.end(), [](const Row* a, const Row* b) { return a->id < b->id; });
    std::vector<sms::QueuedMessage> out;
    for (const Row* r : byId) {
        if (out.size() >= static_cast<size_t>(limit))
            break;
        out.push_back({r->id, r->destination, r->text});
    }
    m_largestDueBatch = std::max(m_largestDueBatch, out.size());
    return out;
}

void FakeSmsStore::storeResult(long long id, const std::string& sendtime, const std::string& sendresult,
                               bool (*applies)(const Row&)) {
    reach();
    // The hook runs before any row changes, so a hook that throws leaves the row, its write count
    // and its lease untouched.
    if (m_beforeWrite)
        m_beforeWrite("result", sendresult);
    for (Row& r : m_rows)
        if (r.id == id && applies(r)) {
            r.sendtime = sendtime;
            r.sendresult = sendresult;
            ++m_resultWrites[id];
        }
    // The lease is dropped even when applies rejected every row.
    m_leases.erase(id);
}

void FakeSmsStore::storeSendResult(long long id, const std::string& sendtime, const std::string& sendresult) {
    // Never over a receipt's result.
    storeResult(id, sendtime, sendresult, [](const Row& r) { return !r.resulttime; });
}

void FakeSmsStore::storeUnknownResult(long long id, const std::string& sendtime,
                                      const std::string& sendresult) {
    // Only on a row without an outcome.
    storeResult(id, sendtime, sendresult, [](const Row& r) { return !r.sendtime; });
}

sms::Lease FakeSmsStore::leaseRow(long long id, const std::string& holder, int seconds) {
    ++m_leaseAttempts;
    reach();
    m_leaseSeconds[id] = seconds;
    // A row that already has an outcome is reported as held so it is not sent again; an unknown id
    // throws std::out_of_range from row().
    if (row(id).sendtime)
        return sms::Lease::HeldElsewhere;
    auto it = m_leases.find(id);
    if (it != m_leases.end() && it->second.running)
        return sms::Lease::HeldElsewhere;
    // An entry that is present but no longer running was left by expireLeases(); taking it over
    // reports Abandoned, a fresh one Taken. The seconds are only recorded, never counted down.
    const bool abandoned = it != m_leases.end();
    m_leases[id] = {holder, true};
    return abandoned ? sms::Lease::Abandoned : sms::Lease::Taken;
}

void FakeSmsStore::releaseLease(long long id, const std::string& holder) {
    reach();
    // A release by another holder is ignored, so it cannot free a lease someone else took over.
    if (auto it = m_leases.find(id); it != m_leases.end() && it->second.holder == holder)
        m_leases.erase(it);
}

void FakeSmsStore::expireLeases() {
    for (auto& [id, lease] : m_leases)
        lease.running = false;
}

int FakeSmsStore::leaseSeconds(long long id) const {
    const auto it = m_leaseSeconds.find(id);
    return it == m_leaseSeconds.end() ? 0 : it->second;
}

std::string FakeSmsStore::leaseHolder(long long id) const {
    auto it = m_leases.find(id);
    return it == m_leases.end() ? std::string() : it->second.holder;
}

void FakeSmsStore::insertWarning(const std::string& level, const std::string& message,
                                 const std::string& time) {
    reach();
    if (m_beforeWrite)
        m_beforeWrite("warning", message);
    m_warnings.push_back({level, message, time});
}

void FakeSmsStore::inTransaction(const std::function<void()>& body) {
    reach();
    // All or nothing, as a transaction.
    const auto rows = m_rows;
    const auto warnings = m_warnings;
    const auto received = m_received;
    const auto keys = m_keys;
    // Only rows, warnings, received messages and claimed keys are restored; leases, status rows,
    // queries and counters keep what body changed.
    try {
        body();
    } catch (...) {
        m_rows = rows;
        m_warnings = warnings;
        m_received = received;
        m_keys = keys;
        throw;
    }
}

bool FakeSmsStore::receivedStored(const std::string& key) {
    reach();
    return m_keys.count(key) > 0;
}

bool FakeSmsStore::claimReceived(const std::string& key, const std::string&) {
    reach();
    // set::insert reports false for a key already present, so a second claim of the same key
    // fails; the time argument is ignored.
    return m_keys.insert(key).second;
}

void FakeSmsStore::insertReceived(const std::string& from, const std::string& text,
                                  const std::optional<std::string>& stamp, const std::string& now) {
    reach();
    m_received.push_back({from, text, stamp, now, std::nullopt});
}

void FakeSmsStore::insertReceivedWithReply(const std::string& from, const std::string& text,
                                           const std::optional<std::string>& stamp, const std::string& now,
                                           const std::string& reply) {
    reach();
    m_received.push_back({from, text, stamp, now, reply});
}

void FakeSmsStore::queueReply(const std::string& now, const std::string& last11, const std::string& reply) {
    reach();
    // The reply is due from now, so the next dueRows with the same or a later now picks it up.
    queue(last11, reply, now);
}

bool FakeSmsStore::applyReceipt(const std::string& number, const std::string& when,
                                const std::string& status) {
    reach();
    // The newest row sent to number, before the end of the receipt's minute, without a receipt;
    // destinations compared in their normal form, as the real store does.
    const auto normal = [](const std::string& n) {
        const sms::DestinationNumber d = sms::DestinationNumber::parse(n);
        // A number that does not parse is compared as written.
        return d.valid() ? d.number() : n;
    };
    Row* newest = nullptr;
    for (Row& r : m_rows)
        if (normal(r.destination) == normal(number) && r.sendtime &&
            *r.sendtime < when.substr(0, 16) + ":60" && !r.resulttime)
            newest = &r;
    if (!newest)
        return false;
    newest->resulttime = when;
    newest->sendresult = status;
    return true;
}

std::string FakeSmsStore::answerQuery(const std::string& from, const std::string& text) {
    reach();
    m_queries.emplace_back(from, text);
    return m_answer;
}

} // namespace mis::test
