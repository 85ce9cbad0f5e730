#include "sms/outgoing/JournalHandOver.h"

#include "shared/Gbk.h"

#include <algorithm>

namespace mis::sms {
namespace {

std::string G(const char* utf8) {
    return utf8ToGbk(utf8);
}

// What settling one entry asks of the database.
struct Settlement {
    OutgoingJournal::Entry entry;
    enum class Kind { GiveBack, Unknown, Outcome } kind = Kind::Outcome;
};

} // namespace

JournalHandOver::JournalHandOver(std::string path, StoreWorker& store, ServiceLog& log)
    : m_journal(std::move(path)), m_store(store), m_log(log) {
    // What an earlier run sent and did not store yet is stored by the first pass. A journal
    // that another service holds ends this one here; one that cannot be read is tried again
    // before every pass, and nothing is sent until it has been read.
    try {
        m_journal.open();
        m_read = m_whole = true;
    } catch (const platform::FileLock::Held&) {
        throw;
    } catch (const std::exception& e) {
        trouble(e);
    }
}

void JournalHandOver::trouble(const std::exception& e) {
    m_log.reportFailure("OutgoingJournal", e.what());
    m_whole = false;
    if (!m_warned) {
        m_warned = true;
        m_log.severe(G(m_read ? "发送日志无法写入，暂停发送短信：" : "发送日志无法读取，暂停发送短信：") +
                     m_journal.path() + G("：") + e.what());
    }
}

bool JournalHandOver::restore() {
    if (m_whole)
        return true;
    try {
        if (m_read)
            m_journal.rewrite(); // what the disk refused is written from what the journal holds
        else
            m_journal.open();
    } catch (const std::exception& e) {
        trouble(e);
        return false;
    }
    m_log.succeeded("OutgoingJournal");
    if (m_warned)
        m_log.normal(G("发送日志已恢复，继续发送短信：") + m_journal.path());
    m_read = m_whole = true;
    m_warned = false;
    return true;
}

bool JournalHandOver::noteLeasing(long long rowId, const std::string& holder) {
    try {
        m_journal.noteLeasing(rowId, holder);
    } catch (const std::exception& e) {
        trouble(e);
        return false;
    }
    m_inHand.push_back(rowId);
    return true;
}

bool JournalHandOver::handOver(long long rowId) {
    try {
        m_journal.noteSending(rowId, m_log.nowText());
        return true;
    } catch (const std::exception& e) {
        // Without its note a row could be sent twice after a crash: it stays due.
        trouble(e);
        return false;
    }
}

void JournalHandOver::noteOutcome(const QueuedMessage& row, Transport::Outcome outcome,
                                  const std::string& detail) {
    if (outcome == Transport::Outcome::NotSent) {
        try {
            m_journal.noteNotSent(row.id);
        } catch (const std::exception& e) {
            trouble(e);
        }
        return;
    }
    const std::string now = m_log.nowText();
    // The journal first, before anything goes to the database: a crash from here on loses no
    // outcome the modem or the gateway gave.
    try {
        const std::optional<OutgoingJournal::Entry> entry = m_journal.find(row.id);
        // Refused before it was handed over. Should the disk not take this, the row is only
        // leased: its lease is given back and it is tried again later, having never left.
        if (entry && !entry->handedOver())
            m_journal.noteSending(row.id, now);
        m_journal.noteOutcome(row.id,
                              outcome == Transport::Outcome::Sent ? OutgoingJournal::Outcome::Sent
                                                                  : OutgoingJournal::Outcome::Failed,
                              now, detail);
    } catch (const std::exception& e) {
        // The outcome is held all the same and stored by settle(); the disk gets it once it
        // takes writes again.
        trouble(e);
    }
}

void JournalHandOver::noteStored(long long rowId) {
    try {
        m_journal.noteStored(rowId);
    } catch (const std::exception& e) {
        trouble(e); // held no more; the disk learns it when the journal is written anew
    }
}

void JournalHandOver::settle(std::function<void(bool)> done) {
    std::vector<Settlement> work;
    for (const OutgoingJournal::Entry& e : m_journal.pending()) {
        if (std::find(m_inHand.begin(), m_inHand.end(), e.rowId) != m_inHand.end() ||
            m_settling.count(e.rowId))
            continue;
        Settlement s{e};
        if (!e.handedOver())
            s.kind = Settlement::Kind::GiveBack; // leased, and nothing left: any service may send it
        else if (!e.outcome)
            s.kind = Settlement::Kind::Unknown; // the service ended inside the dialogue
        work.push_back(std::move(s));
        m_settling.insert(e.rowId);
    }
    if (work.empty()) {
        if (done)
            done(true);
        return;
    }
    // In the journal's order, until the database refuses one: how many it took.
    m_store.run(
        [work, ok = G("发送成功"), failed = G("发送失败")](SmsStore& store) {
            size_t taken = 0;
            for (const Settlement& s : work) {
                const OutgoingJournal::Entry& e = s.entry;
                try {
                    switch (s.kind) {
                    case Settlement::Kind::GiveBack:
                        if (!e.holder.empty())
                            store.releaseLease(e.rowId, e.holder);
                        break;
                    case Settlement::Kind::Unknown:
                        // The message may have gone out: recorded failed, never sent again.
                        store.storeUnknownResult(e.rowId, e.startedAt, failed);
                        break;
                    case Settlement::Kind::Outcome:
                        store.storeSendResult(e.rowId, e.decidedAt,
                                              *e.outcome == OutgoingJournal::Outcome::Sent ? ok : failed);
                        break;
                    }
                } catch (const std::exception&) {
                    if (taken == 0)
                        throw; // the worker learns whether the database is away
                    break;
                }
                ++taken;
            }
            return taken;
        },
        [this, work, done = std::move(done)](const StoreResult<size_t>& r) {
            for (const Settlement& s : work)
                m_settling.erase(s.entry.rowId);
            const size_t taken = r.value.value_or(0);
            for (size_t i = 0; i < taken; ++i) {
                if (work[i].kind == Settlement::Kind::Unknown)
                    m_log.severe(G("短信服务上次停止时正在发送此短信，结果未知，可能已发出，记为发送失败：编号") +
                                 std::to_string(work[i].entry.rowId));
                noteStored(work[i].entry.rowId);
            }
            const bool all = taken == work.size();
            if (all)
                m_log.succeeded("storeSendResult");
            else
                m_log.reportFailure("storeSendResult",
                                    r.ok() ? std::string("the database stopped taking outcomes") : r.error);
            if (done)
                done(all);
        });
}

} // namespace mis::sms
