#pragma once
#include "sms/link/JobHost.h"
#include "sms/modem/RecvItem.h"
#include "sms/modem/StoreListing.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mis::sms {

// Reading the modem's message store (3GPP TS 27.005 3.4.1 to 3.4.4): one message noticed by
// +CMTI, or the whole store listed. Messages land there when the modem has been reset (it forgot
// AT+CNMI), refuses the routing asked for, or always stores. Each message received is handed on
// and deleted only once the handler kept it.
class StoreReadJob {
  public:
    // Says whether the message read is kept durably: only then is it deleted from the store.
    using Handler = std::function<bool(const RecvItem&)>;

    explicit StoreReadJob(JobHost& host) : m_host(host) {}
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // Lists the whole store and reads what it holds.
    void runList();
    // Reads the first message noticed.
    void runRead();
    // The whole store is to be listed (after a start-up dialogue, or a poll due).
    void listAll() { m_listStore = true; }
    bool listPending() const { return m_listStore; }
    // A +CMTI: the message it names is to be read.
    void noticed(const StoredNotice& notice);
    bool noticePending() const { return !m_toRead.empty(); }
    // A modem that refused AT+CNMI keeps new messages in its store: it is listed every so often.
    // Returns whether it was polled already.
    bool setPolled(bool polled);
    bool polled() const { return m_pollStore; }
    qint64 nextPollMs() const { return m_nextPollMs; }
    // A restarted modem selected no store.
    void forgetMemory() { m_memory.reset(); }

    // A report that came while a read of the store awaits its answer.
    void storedReport(const RecvItem& item);

  private:
    using Steps = JobHost::Steps;
    // A read of the store (AT+CMGL, AT+CMGR) and the deletes of what was kept; listedAgain: the
    // dialogue has listed the store again after a delete went unanswered.
    void appendRead(Steps& steps, const std::string& command, int index, std::shared_ptr<bool> listedAgain);
    void appendList(Steps& steps, std::shared_ptr<bool> listedAgain);
    // Deletes the messages kept, one after the other, in front of the dialogue's next steps.
    void appendDeletes(std::deque<int> indexes, std::shared_ptr<bool> listedAgain);

    JobHost& m_host;
    Handler m_handler;
    std::deque<StoredNotice> m_toRead; // noticed by +CMTI
    bool m_listStore = false;          // list and read the whole store
    bool m_pollStore = false;          // AT+CNMI was refused: the store is listed every so often
    qint64 m_nextPollMs = 0;
    std::optional<std::string> m_memory; // the store AT+CMGR and AT+CMGD read, once selected
    int m_readIndex = 0;                 // of the AT+CMGR in hand
    std::vector<int> m_readKept;         // messages read and kept, to delete
};

} // namespace mis::sms
