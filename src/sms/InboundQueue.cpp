#include "sms/InboundQueue.h"

#include "shared/Gbk.h"
#include "shared/GbkChars.h"
#include "sms/DestinationNumber.h"
#include "sms/SmsStore.h"
#include "sms/database/StoreWorker.h"
#include "sms/modem/AtCommands.h"
#include "sms/modem/GbkSafe.h"
#include "sms/modem/Receipt.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <algorithm>

namespace mis::sms {
namespace {

constexpr size_t kMaxReply = 5000;
// While the database is away the first message waiting is tried again after a pause that
// doubles from one tick up to this many ticks.
constexpr int kMaxTicksBetween = 16;
// A message the database refuses (it answers, but not with success) is tried this often; then
// it is left in the spool for the next start and the messages behind it go on.
constexpr int kMaxRefusals = 3;
// A prune the database did not take is tried again after this long.
constexpr qint64 kPruneRetryMs = 60000;
// Parts of a concatenated message wait this long for the rest.
constexpr qint64 kPartsWaitSeconds = 24 * 3600;

// At most max bytes, never ending inside a two-byte GBK character.
std::string cutGbk(const std::string& text, size_t max) {
    if (text.size() <= max)
        return text;
    size_t end = 0;
    while (end < text.size()) {
        const size_t n = gbkCharLength(text, end);
        if (end + n > max)
            break;
        end += n;
    }
    return text.substr(0, end);
}

std::string lastChars(const std::string& text, size_t n) {
    return text.size() <= n ? text : text.substr(text.size() - n);
}

// Where an answer goes: the sender in its normal form (a number abroad keeps its country code),
// or, for a sender that is no number the network takes, its last 11 characters as ever (the
// send then fails with the reason).
std::string replyNumber(const std::string& sender) {
    const DestinationNumber n = DestinationNumber::parse(sender);
    return n.valid() ? n.number() : lastChars(sender, 11);
}

// The network's time stamp as SendTime takes it; nullopt (a null SendTime) for one that is no
// date and time, rather than a statement the server refuses.
std::optional<std::string> sendTimeOf(const std::string& stamp) {
    const std::string s = storedStamp(stamp);
    if (QDateTime::fromString(QString::fromStdString(s), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
        return s;
    return std::nullopt;
}

std::string G(const char* utf8) {
    return utf8ToGbk(utf8);
}

} // namespace

InboundQueue::Pending InboundQueue::pending(std::vector<std::string> spoolIds, ReceivedMessage message,
                                            std::vector<int> missing) {
    Pending p;
    p.key = spoolIds.front(); // the first report of a message is its key
    p.spoolIds = std::move(spoolIds);
    p.message = std::move(message);
    p.missingParts = std::move(missing);
    return p;
}

InboundQueue::InboundQueue(ServiceLog& log, StoreWorker& store, const std::string& spoolPath, int dealMs)
    : m_log(log), m_store(store), m_dealMs(dealMs), m_spool(spoolPath) {
    DealdataTimer = m_log.clock().createTimer([this] { DealdataTimerTimer(); });
    DealdataTimer->start(m_dealMs);
    // What an earlier run received and did not store comes first.
    replaySpool();
}

void InboundQueue::discard() {
    RecvList.clear();
    m_ready.clear();
}

void InboundQueue::replaySpool() {
    try {
        for (ReceivedSpool::Record& r : m_spool.open())
            RecvList.push_back(std::move(r));
    } catch (const std::exception& e) {
        // Without its spool the service still works; what it receives is then kept in memory only.
        m_log.reportFailure("ReceivedSpool", e.what());
    }
}

void InboundQueue::spoolReport(const RecvItem& item) {
    std::string error;
    RecvList.push_back(m_spool.add(item, m_log.nowText(), error));
    if (!error.empty())
        m_log.reportFailure("ReceivedSpool", error);
    else
        m_log.succeeded("ReceivedSpool");
}

bool InboundQueue::spoolStored(const RecvItem& item) {
    // The same message read twice gives the same key: sender, time stamp, text and place in a
    // concatenated message; a report that cannot be decoded is keyed by its body.
    std::string identity;
    if (const std::optional<ReceivedMessage> m = sms::DecodeReceived(item)) {
        identity = m->sender + '\x1F' + m->stamp + '\x1F' + m->text;
        if (m->part)
            identity += '\x1F' + std::to_string(m->part->reference) + '/' + std::to_string(m->part->count) +
                        '/' + std::to_string(m->part->number);
    } else {
        identity = item.data;
    }
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(identity), QCryptographicHash::Sha256);
    const std::string key = digest.left(8).toHex().toUpper().toStdString();
    std::string error;
    RecvList.push_back(m_spool.add(item, m_log.nowText(), error, key));
    if (!error.empty()) {
        m_log.reportFailure("ReceivedSpool", error);
        return false;
    }
    m_log.succeeded("ReceivedSpool");
    return true;
}

void InboundQueue::freeSpool(const std::vector<std::string>& ids) {
    try {
        m_spool.done(ids);
    } catch (const std::exception& e) {
        // The message is stored; at the next start its key keeps it from being stored again.
        m_log.reportFailure("ReceivedSpool", e.what());
    }
}

void InboundQueue::DealdataTimerTimer() {
    struct Rearm {
        ClockTimer& timer;
        int ms;
        ~Rearm() { timer.start(ms); }
    } rearm{*DealdataTimer, m_dealMs};

    pruneKeys();
    // One message at a time is with the database; the next waits for its answer.
    if (m_saving)
        return;

    // Concatenated messages whose parts stopped coming are stored with what came; only once
    // every framed report is decoded, so that parts read back from the spool find their group.
    if (m_parts.groupCount() > 0 && RecvList.empty()) {
        const std::string cutoff = dateTimeText(m_log.clock().localNow().addSecs(-kPartsWaitSeconds));
        for (PartAssembler::Joined& j : m_parts.expire(cutoff))
            m_ready.push_back(pending(std::move(j.spoolIds), std::move(j.message), std::move(j.missing)));
    }

    // A message kept back holds up the ones behind it, so they are stored in their order.
    if (m_ready.empty()) {
        if (RecvList.empty())
            return;
        const ReceivedSpool::Record record = std::move(RecvList.front());
        RecvList.pop_front();
        DecodeReceived(record);
        if (m_ready.empty())
            return;
    } else if (m_ready.front().ticksToWait > 0) {
        --m_ready.front().ticksToWait;
        return;
    }
    SaveReceived();
}

void InboundQueue::DecodeReceived(const ReceivedSpool::Record& record) {
    std::optional<ReceivedMessage> message = sms::DecodeReceived(record.item);
    if (!message) {
        // A PDU that cannot be read as a message: what it was goes to the warning, which the
        // log keeps until the table takes it.
        m_log.severe(G("无法解码的短信报告，已丢弃：") + GbkSafe(record.item.mesg + " " + record.item.data));
        freeSpool({record.id});
        return;
    }
    if (message->part) {
        for (PartAssembler::Joined& j : m_parts.add({record.id, record.framedAt, std::move(*message)}))
            m_ready.push_back(pending(std::move(j.spoolIds), std::move(j.message), std::move(j.missing)));
        return;
    }
    m_ready.push_back(pending({record.id}, std::move(*message), {}));
}

void InboundQueue::pruneKeys() {
    const std::string today = m_log.nowText().substr(0, 10);
    if (today == m_prunedDay || m_pruning || m_log.clock().nowMs() < m_nextPruneTryMs)
        return;
    m_pruning = true;
    m_store.run([](SmsStore& store) { store.forgetOldReceivedKeys(); },
                [this, today](const StoreResult<std::monostate>& r) {
                    m_pruning = false;
                    if (r.ok()) {
                        m_prunedDay = today;
                        m_log.succeeded("forgetOldReceivedKeys");
                    } else {
                        m_log.reportFailure("forgetOldReceivedKeys", r.error);
                        m_nextPruneTryMs = m_log.clock().nowMs() + kPruneRetryMs;
                    }
                });
}

namespace {

// One received message as the database's thread stores it: everything it needs is copied in.
struct StoreJob {
    std::string key;
    ReceivedMessage message;
    // The answer to a query command, asked once: kept for a retry when the storing fails.
    std::shared_ptr<std::optional<std::string>> answerCell;
    std::vector<std::pair<std::string, std::string>> warnings; // message, level
    std::string now;
    std::string yearMonth;

    // True when this job stored the message (and its warnings); throws as the store does.
    bool operator()(SmsStore& store) {
        // Stored before a crash left its reports in the spool.
        if (store.receivedStored(key))
            return false;
        const ReceivedMessage& m = message;
        const bool receipt = m.sender == at::kReceiptSender;
        std::optional<std::string>& answer = *answerCell;
        if (!receipt && !answer)
            answer = cutGbk(store.answerQuery(m.sender, m.text), kMaxReply);
        bool stored = false;
        store.inTransaction([&] {
            if (!store.claimReceived(key, now))
                return;
            if (!receipt) {
                store.insertReceivedWithReply(m.sender, m.text, sendTimeOf(m.stamp), now, *answer);
                if (!answer->empty())
                    store.queueReply(now, replyNumber(m.sender), *answer);
            } else {
                if (std::optional<Receipt> r = ParseReceipt(m.text, yearMonth))
                    store.applyReceipt(r->number, r->when, r->status); // none to update: nothing written
                else
                    store.insertReceived(m.sender, m.text, sendTimeOf(m.stamp), now);
            }
            for (const auto& [warning, level] : warnings)
                store.insertWarning(level, warning, now);
            stored = true;
        });
        return stored;
    }
};

} // namespace

void InboundQueue::SaveReceived() {
    Pending& p = m_ready.front();
    ++p.attempts;
    const ReceivedMessage& m = p.message;

    // Warnings that go with the message, in the same transaction.
    std::vector<std::pair<std::string, std::string>> warnings; // message, level
    if (!m.lostHex.empty())
        warnings.emplace_back(G("短信中有无法保存的字符，已用“?”代替：来自") + m.sender +
                                  G("，原文（十六进制）") + m.lostHex,
                              G("一般"));
    if (!p.missingParts.empty()) {
        std::string numbers;
        for (int n : p.missingParts)
            numbers += (numbers.empty() ? "" : ",") + std::to_string(n);
        warnings.emplace_back(G("长短信未收全，已按收到的部分保存：来自") + m.sender + G("，缺第") + numbers +
                                  G("段"),
                              G("一般"));
    }
    auto answer = std::make_shared<std::optional<std::string>>(p.answer);
    StoreJob job{p.key,
                 p.message,
                 answer,
                 std::move(warnings),
                 m_log.nowText(),
                 m_log.clock().localNow().toString(QStringLiteral("yyyy-MM")).toStdString()};
    std::vector<std::string> eventTexts;
    for (const auto& w : job.warnings)
        eventTexts.push_back(w.first);
    m_saving = true;
    m_store.run(std::move(job), [this, eventTexts, answer](const StoreResult<bool>& r) {
        m_saving = false;
        if (m_ready.empty())
            return; // discarded meanwhile
        m_ready.front().answer = *answer;
        if (!r.ok()) {
            storeFailed(r.error, r.down);
            return;
        }
        if (*r.value)
            for (const std::string& text : eventTexts)
                ServiceLog::eventOnly(text);
        m_log.succeeded("DealdataTimerTimer");
        const std::vector<std::string> ids = std::move(m_ready.front().spoolIds);
        m_ready.pop_front();
        freeSpool(ids);
    });
}

void InboundQueue::storeFailed(const std::string& what, bool down) {
    Pending& p = m_ready.front();
    m_log.reportFailure("DealdataTimerTimer", what);
    if (down) {
        // Worth waiting for, however long: the message is in the spool meanwhile.
        p.ticksToWait = std::min(1 << std::min(p.attempts - 1, 8), kMaxTicksBetween);
        return;
    }
    if (p.attempts < kMaxRefusals) {
        p.ticksToWait = 1;
        return;
    }
    // The server refuses it: leave it in the spool for the next start, say so, and go on.
    const ReceivedMessage& m = p.message;
    const std::string text = "received message not stored (" + gbkToUtf8(what) + ") after " +
                             std::to_string(p.attempts) + " attempt(s), kept in the spool " + m_spool.path() +
                             ": from " + gbkToUtf8(m.sender) + ", sent " + gbkToUtf8(storedStamp(m.stamp)) +
                             ", text: " + gbkToUtf8(m.text);
    ServiceLog::reportError(text);
    m_ready.pop_front();
}

} // namespace mis::sms
