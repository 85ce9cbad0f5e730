#pragma once
#include "shared/Clock.h"
#include "sms/ServiceLog.h"
#include "sms/ServiceTimings.h"
#include "sms/SmsStore.h"
#include "sms/database/StoreWorker.h"
#include "sms/outgoing/JournalHandOver.h"
#include "sms/outgoing/RowLeases.h"
#include "sms/outgoing/SendLane.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace mis::sms {

// The send pass (Timer_Send): the journal's outcomes go to the database first, then the due
// rows are fetched in batches by id and handed to the senders as each becomes
// free, so several modems send at once. A lost modem takes no more rows, and what it did not
// send stays due for the others; one that is back joins the pass in hand at its next row or
// batch. The pass is a loop over events (a lease answered, an outcome given, a batch fetched),
// never a recursion over rows. While the database is away the pass waits out its back-off.
// While a row is with its sender, the lease of that sender's next row is asked for, so that a
// slow database adds nothing to the time between two sends.
class SendPass {
  public:
    // running: the service runs (Running); batchRows: the most rows one fetch brings.
    SendPass(Clock& clock, const ServiceTimings& timings, ServiceLog& log, StoreWorker& store,
             JournalHandOver& handOver, RowLeases& leases, std::vector<std::unique_ptr<SendLane>>& lanes,
             std::function<bool()> running, int batchRows);

    // Arms Timer_Send (ServiceStart) and disarms it (ServiceStop).
    void start(qint64 ms) { m_timer->start(ms); }
    void stop();
    // Starts one pass over the due rows.
    void Timer_SendTimer();
    // The lane's row timer: its next row.
    void nextRow(SendLane& lane);

    // A row of some lane is with its transport.
    bool sending() const;
    // Runs then once no send is in hand: at once, or when the send in hand has its outcome
    // journalled.
    void whenIdle(std::function<void()> then);

  private:
    bool stopping() const;
    void fetch();
    void fetched(const StoreResult<std::vector<QueuedMessage>>& r);
    // Lanes that are there and not in the pass join it.
    void joinLanes();
    // Notes the row in the journal and asks for its lease; false: the journal did not take it.
    bool lease(SendLane& lane, const QueuedMessage& row);
    void leaseAhead(SendLane& lane);
    // Lanes back from a loss join the pass in hand.
    void takeBackReturned();
    void leased(SendLane& lane, const QueuedMessage& row, bool taken);
    void send(SendLane& lane, const QueuedMessage& row);
    // The row's lease goes back and the journal forgets it.
    void giveBack(const QueuedMessage& row);
    void onOutcome(SendLane& lane, const QueuedMessage& row, Transport::Outcome outcome);
    void laneDone(SendLane& lane);
    void endPass();
    void sendIdle();

    Clock& m_clock;
    const ServiceTimings& m_timings;
    ServiceLog& m_log;
    StoreWorker& m_store;
    JournalHandOver& m_handOver;
    RowLeases& m_leases;
    std::vector<std::unique_ptr<SendLane>>& m_lanes;
    std::function<bool()> m_running;
    const int m_batchRows;
    std::unique_ptr<ClockTimer> m_timer; // Timer_Send
    std::deque<QueuedMessage> m_rows;    // of the batch in hand
    long long m_lastId = 0;              // the batch in hand ends here
    bool m_inPass = false;
    bool m_more = false;     // the last batch was full: more rows may be due after it
    bool m_fetching = false; // a batch is being fetched
    std::vector<std::function<void()>> m_whenIdle;
};

} // namespace mis::sms
