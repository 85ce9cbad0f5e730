#pragma once
#include "sms/OutgoingJournal.h"
#include "sms/ServiceLog.h"
#include "sms/SmsStore.h"
#include "sms/Transport.h"
#include "sms/database/StoreWorker.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace mis::sms {

// The one place where the outgoing journal meets the database. A row is noted in the journal
// before its lease is asked for, again just before it is handed over, and its outcome as soon
// as the transport gives it, before anything is written to the database; the database learns
// from the journal (settle), retried until it takes it. While the journal cannot be read or
// written nothing is sent (whole() is false), and one severe warning says why.
class JournalHandOver {
  public:
    // Opens the journal: raises platform::FileLock::Held when another service holds it; a
    // journal that cannot be read is tried again by restore().
    JournalHandOver(std::string path, StoreWorker& store, ServiceLog& log);

    const OutgoingJournal& journal() const { return m_journal; }
    // The disk holds what the journal says.
    bool whole() const { return m_whole; }
    // Reads the journal (the first time) or writes it anew; false while it cannot.
    bool restore();

    // The journal holds the row: its outcome waits for the database, or it is in hand.
    bool holds(long long rowId) const { return m_journal.find(rowId).has_value(); }
    // Before the row's lease is asked for: after a crash the journal says which leases were
    // this service's. False: the journal did not take it, the row is not asked for.
    bool noteLeasing(long long rowId, const std::string& holder);
    // Just before the row is handed over; false: the journal did not take it, it does not go.
    bool handOver(long long rowId);
    // The transport's outcome, before anything goes to the database.
    void noteOutcome(const QueuedMessage& row, Transport::Outcome outcome, const std::string& detail);
    // The row is no longer with a sender: settle() may tell the database about it.
    void release(long long rowId) { std::erase(m_inHand, rowId); }

    // Tells the database what the journal holds of the rows not in hand: the outcomes, the
    // sends cut short by a crash, the leases of rows that went nowhere. done(false) while it
    // does not take them (or the journal could not say).
    void settle(std::function<void(bool)> done = {});

  private:
    void trouble(const std::exception& e);
    void noteStored(long long rowId);

    OutgoingJournal m_journal;
    StoreWorker& m_store;
    ServiceLog& m_log;
    bool m_read = false;             // open() succeeded once
    bool m_whole = false;            // the disk holds what the journal says
    bool m_warned = false;           // the severe warning of a journal in trouble was written
    std::vector<long long> m_inHand; // rows noted and with a sender, not settled yet
    std::set<long long> m_settling;  // rows whose settling is with the database
};

} // namespace mis::sms
