#include "sms/outgoing/SendPass.h"

#include "platform/StopSignal.h"
#include "shared/Gbk.h"
#include "sms/DestinationNumber.h"

#include <algorithm>

namespace mis::sms {
namespace {

std::string G(const char* utf8) {
    return utf8ToGbk(utf8);
}

bool canSend(const SendLane& lane) {
    return !lane.transport->away() && lane.transport->ready();
}

} // namespace

SendPass::SendPass(Clock& clock, const ServiceTimings& timings, ServiceLog& log, StoreWorker& store,
                   JournalHandOver& handOver, RowLeases& leases, std::vector<std::unique_ptr<SendLane>>& lanes,
                   std::function<bool()> running, int batchRows)
    : m_clock(clock), m_timings(timings), m_log(log), m_store(store), m_handOver(handOver), m_leases(leases),
      m_lanes(lanes), m_running(std::move(running)), m_batchRows(std::max(batchRows, 1)),
      m_timer(clock.createTimer([this] { Timer_SendTimer(); })) {}

bool SendPass::stopping() const {
    return !m_running() || platform::StopSignal::requested();
}

bool SendPass::sending() const {
    return std::any_of(m_lanes.begin(), m_lanes.end(), [](const auto& lane) { return lane->sending; });
}

void SendPass::stop() {
    m_timer->stop();
    // A row leased ahead is not sent after a stop: its lease goes back now, before the
    // database's last statements are waited for.
    for (auto& lane : m_lanes)
        if (lane->leasedRow) {
            giveBack(*lane->leasedRow);
            lane->leasedRow.reset();
        }
}

void SendPass::whenIdle(std::function<void()> then) {
    if (!sending()) {
        then();
        return;
    }
    m_whenIdle.push_back(std::move(then));
}

void SendPass::sendIdle() {
    if (sending())
        return;
    std::vector<std::function<void()>> waiting;
    waiting.swap(m_whenIdle);
    for (auto& f : waiting)
        f();
}

void SendPass::Timer_SendTimer() {
    m_log.retryKept();
    if (m_inPass)
        return; // a pass is still in hand (its batch on the way); it arms the next one itself
    // Without the journal on the disk a crash could send a row twice; a database that went away
    // is not asked again before its back-off has run out; while every sender is away or busy
    // every row stays due.
    if (stopping() || !m_handOver.restore() || m_store.waitingOut() ||
        std::none_of(m_lanes.begin(), m_lanes.end(), [](const auto& lane) { return canSend(*lane); })) {
        endPass();
        return;
    }
    m_inPass = true;
    m_lastId = 0;
    // Outcomes first: a row whose outcome the database has not taken is never fetched as due.
    m_handOver.settle([this](bool settled) {
        if (!settled || stopping()) {
            endPass();
            return;
        }
        fetch();
    });
}

void SendPass::fetch() {
    m_fetching = true;
    m_store.run([now = m_clock.localText(), after = m_lastId, limit = m_batchRows](
                    SmsStore& store) { return store.dueRows(now, after, limit); },
                [this](const StoreResult<std::vector<QueuedMessage>>& r) { fetched(r); });
}

void SendPass::fetched(const StoreResult<std::vector<QueuedMessage>>& r) {
    m_fetching = false;
    if (!r.ok()) {
        m_log.reportFailure("Timer_SendTimer", r.error);
        m_more = false;
    } else {
        m_log.succeeded("Timer_SendTimer");
        const std::vector<QueuedMessage>& rows = *r.value;
        m_more = rows.size() >= static_cast<size_t>(m_batchRows);
        if (!rows.empty())
            m_lastId = rows.back().id;
        m_rows.assign(rows.begin(), rows.end());
    }
    joinLanes();
    // Every lane in the pass that is not busy with a row takes the next one; when none is in
    // the pass (all away), it ends here.
    bool any = false;
    for (auto& lane : m_lanes) {
        if (!lane->inPass)
            continue;
        any = true;
        if (lane->waitingRows) {
            lane->waitingRows = false;
            nextRow(*lane);
        }
    }
    if (!any)
        endPass();
}

void SendPass::joinLanes() {
    for (auto& lane : m_lanes)
        if (!lane->inPass && !lane->transport->away()) {
            // One busy with its modem takes its first row once it is ready.
            lane->inPass = true;
            lane->waitingRows = true;
        }
}

void SendPass::nextRow(SendLane& lane) {
    Transport& t = *lane.transport;
    lane.waitingRows = false;
    if (lane.leasing)
        return; // the answer to its lease goes on from here
    if (lane.leasedRow) {
        // Leased ahead, during the send before: it goes once the modem is ready and the pause
        // after that send is over.
        if (stopping() || !m_handOver.whole() || t.away()) {
            laneDone(lane);
            return;
        }
        if (!t.ready()) {
            lane.rowTimer->start(m_timings.passMs);
            return;
        }
        if (m_clock.nowMs() < lane.pauseEndsMs) {
            lane.rowTimer->start(lane.pauseEndsMs - m_clock.nowMs());
            return;
        }
        const QueuedMessage row = *lane.leasedRow;
        lane.leasedRow.reset();
        send(lane, row);
        return;
    }
    // Rows skipped (in the journal already) are passed over in this loop; every other row goes
    // on in an event of its own (its lease answered, its outcome given).
    for (;;) {
        // A stop ends the pass after the rows in hand; the rest stay due for the next start. A
        // database that went away ends it too: the rest stay due until its back-off has run out,
        // rather than each waiting on it in turn.
        if (stopping() || !m_handOver.whole() || t.away() || m_store.waitingOut()) {
            // A lost modem takes no more rows; the others go on with them.
            laneDone(lane);
            return;
        }
        if (!t.ready()) {
            // The modem is still switching back to text format after the last row.
            lane.rowTimer->start(m_timings.passMs);
            return;
        }
        if (m_rows.empty()) {
            if (m_more && !m_store.waitingOut()) {
                lane.waitingRows = true;
                if (!m_fetching)
                    fetch();
                return;
            }
            laneDone(lane);
            return;
        }
        takeBackReturned();
        const QueuedMessage row = m_rows.front();
        m_rows.pop_front();
        if (m_handOver.holds(row.id))
            continue; // its outcome waits in the journal for the database: it went already
        if (!lease(lane, row))
            laneDone(lane);
        return;
    }
}

bool SendPass::lease(SendLane& lane, const QueuedMessage& row) {
    if (!m_handOver.noteLeasing(row.id, m_leases.holder()))
        return false;
    lane.leasing = true;
    m_leases.take(row, [this, &lane, row](bool taken) {
        lane.leasing = false;
        leased(lane, row, taken);
    });
    return true;
}

void SendPass::leaseAhead(SendLane& lane) {
    // While a row is with the transport, the next one's lease is asked for, so that the
    // database's round trips are not added to the time between two sends. Only from the rows in
    // hand; a fetch waits for a free lane.
    if (!lane.sending || lane.leasing || lane.leasedRow || stopping() || !m_handOver.whole() ||
        lane.transport->away() || m_store.waitingOut())
        return;
    while (!m_rows.empty()) {
        takeBackReturned();
        const QueuedMessage row = m_rows.front();
        m_rows.pop_front();
        if (m_handOver.holds(row.id))
            continue;
        lease(lane, row); // a journal that does not take it leaves the row due
        return;
    }
}

void SendPass::takeBackReturned() {
    // A modem that came back meanwhile takes rows of this pass at once.
    for (auto& other : m_lanes)
        if (!other->inPass && canSend(*other)) {
            other->inPass = true;
            other->rowTimer->start(0);
        }
}

void SendPass::leased(SendLane& lane, const QueuedMessage& row, bool taken) {
    if (taken && (stopping() || lane.transport->away()))
        taken = false; // stopped or lost while the lease was asked for: it goes back
    if (!taken) {
        // Whatever the lease statement left is given back, and the journal forgets the row.
        giveBack(row);
        if (!lane.sending) // else the outcome of the send in hand goes on from there
            nextRow(lane);
        return;
    }
    lane.leasedRow = row;
    if (!lane.sending)
        nextRow(lane);
}

void SendPass::send(SendLane& lane, const QueuedMessage& row) {
    lane.sending = true;
    // A number the network cannot take goes to nobody, or to someone else: neither the modem nor
    // the gateway gets it. Either gets the number in its normal form.
    const DestinationNumber number = DestinationNumber::parse(row.destination);
    if (!number.valid()) {
        m_log.severe(G("短信[") + row.text + G("]未发送：号码[") + row.destination + G("]无效：") +
                     number.problem());
        onOutcome(lane, row, Transport::Outcome::Failed);
        return;
    }
    lane.transport->send(
        number.number(), row.text, [this, id = row.id] { return m_handOver.handOver(id); },
        [this, &lane, row](Transport::Outcome outcome) { onOutcome(lane, row, outcome); });
    leaseAhead(lane);
}

void SendPass::giveBack(const QueuedMessage& row) {
    m_handOver.release(row.id);
    m_handOver.settle();
}

void SendPass::onOutcome(SendLane& lane, const QueuedMessage& row, Transport::Outcome outcome) {
    lane.sending = false;
    const std::string now = m_clock.localText();
    const std::string detail = outcome == Transport::Outcome::Unknown
                                   ? G("发送中断，短信可能已发出：") + row.destination + G("：") + row.text
                                   : std::string();
    m_handOver.noteOutcome(row, outcome, detail);
    if (outcome != Transport::Outcome::NotSent) {
        lane.counts.noteSend(outcome == Transport::Outcome::Sent, now);
        if (!detail.empty())
            m_log.severe(detail);
    }
    // Nothing left (NotSent): the row stays due and its lease is given back. Otherwise its
    // outcome is stored.
    m_handOver.release(row.id);
    m_handOver.settle();
    sendIdle();
    if (stopping()) {
        laneDone(lane);
        return;
    }
    // The next row, leased ahead or now, goes when the pause is over.
    lane.pauseEndsMs =
        m_clock.nowMs() + (outcome == Transport::Outcome::NotSent ? m_timings.passMs : m_timings.rowPauseMs);
    nextRow(lane);
}

void SendPass::laneDone(SendLane& lane) {
    lane.waitingRows = false;
    if (lane.leasedRow) {
        giveBack(*lane.leasedRow);
        lane.leasedRow.reset();
    }
    if (!lane.inPass)
        return;
    lane.inPass = false;
    lane.rowTimer->stop();
    if (m_inPass && std::none_of(m_lanes.begin(), m_lanes.end(), [](const auto& l) { return l->inPass; }))
        endPass();
}

void SendPass::endPass() {
    m_rows.clear();
    m_more = false;
    m_inPass = false;
    // The next pass counts from the end of this one; passes go on ticking after a stop and do
    // nothing.
    if (m_running())
        m_timer->start(m_timings.passMs);
}

} // namespace mis::sms
