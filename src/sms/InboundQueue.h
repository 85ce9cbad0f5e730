#pragma once
#include "sms/PartAssembler.h"
#include "sms/ReceivedSpool.h"
#include "sms/ServiceLog.h"
#include "sms/modem/ReceivedMessage.h"
#include "sms/modem/RecvItem.h"

#include "shared/Clock.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mis::sms {

class StoreWorker;

// Incoming messages on their way into the tables: every framed report goes to a durable spool
// first, is decoded, joined with the other parts of a concatenated message, and stored in
// RECVSMS once (a receipt updates the message it reports on) with the answer to a query command,
// which is queued for sending. While the database is away messages wait, in their order, in the
// spool and in memory; they are freed from the spool once stored. The statements run on the
// database's own thread: a message is spooled at once, whatever the database does. Received
// keys older than the spool can hold are forgotten once a day.
class InboundQueue {
  public:
    // DealdataTimer runs every dealMs on the log's clock.
    InboundQueue(ServiceLog& log, StoreWorker& store, const std::string& spoolPath, int dealMs);
    InboundQueue(const InboundQueue&) = delete;
    InboundQueue& operator=(const InboundQueue&) = delete;

    // Appends a framed report to the spool and to the reports waiting to be decoded.
    void spoolReport(const RecvItem& item);
    // The same for a message read from the modem's store, which may be read again (after a
    // crash before it was deleted there): its key comes from the message, so that it is stored
    // once. True once the spool holds it on the disk.
    bool spoolStored(const RecvItem& item);
    // DealdataTimer: decodes one framed report, or stores the first message waiting.
    void DealdataTimerTimer();
    // Forgets what waits in memory; the spool keeps it for the next start.
    void discard();

  private:
    // A message on its way into the tables: one report, or the joined parts of a concatenated
    // message. Stored once under key; the spool records it came in are freed afterwards.
    struct Pending {
        std::string key;
        std::vector<std::string> spoolIds;
        ReceivedMessage message;
        std::vector<int> missingParts;     // of a concatenated message given up incomplete
        std::optional<std::string> answer; // computed once the database answered
        int attempts = 0;
        int ticksToWait = 0;
    };
    static Pending pending(std::vector<std::string> spoolIds, ReceivedMessage message,
                           std::vector<int> missing);
    // Reads the spool left by an earlier run into RecvList.
    void replaySpool();
    // Decodes one framed report; a whole message goes to m_ready, a part to m_parts.
    void DecodeReceived(const ReceivedSpool::Record& record);
    // Stores the first message of m_ready. A database that is away keeps it (and those behind
    // it) for later ticks.
    void SaveReceived();
    void saved(const std::string& error, bool down, std::optional<std::string> answer);
    void storeFailed(const std::string& what, bool down);
    // Forgets the old received keys once each day the service runs.
    void pruneKeys();
    void freeSpool(const std::vector<std::string>& ids);

    ServiceLog& m_log;
    StoreWorker& m_store;
    const int m_dealMs;
    std::unique_ptr<ClockTimer> DealdataTimer;
    std::deque<ReceivedSpool::Record> RecvList;
    ReceivedSpool m_spool;
    PartAssembler m_parts;
    std::deque<Pending> m_ready; // decoded, in the order they came, waiting to be stored
    bool m_saving = false;        // the first message of m_ready is with the database
    std::string m_prunedDay;      // "yyyy-mm-dd" the old keys were last forgotten
    bool m_pruning = false;
    qint64 m_nextPruneTryMs = 0;
};

} // namespace mis::sms
