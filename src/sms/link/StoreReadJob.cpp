#include "sms/link/StoreReadJob.h"

#include "sms/link/LinkConstants.h"

#include <algorithm>

namespace mis::sms {
using namespace linkdetail;

void StoreReadJob::noticed(const StoredNotice& notice) {
    if (std::find(m_toRead.begin(), m_toRead.end(), notice) == m_toRead.end())
        m_toRead.push_back(notice);
}

bool StoreReadJob::setPolled(bool polled) {
    const bool was = m_pollStore;
    m_pollStore = polled;
    return was;
}

void StoreReadJob::runList() {
    m_listStore = false;
    Steps steps;
    appendList(steps, std::make_shared<bool>(false));
    steps.push_back(Dialogue::call([this] { m_host.becomeReady(); }));
    m_host.runJob(std::move(steps));
}

void StoreReadJob::runRead() {
    const StoredNotice notice = m_toRead.front();
    m_toRead.pop_front();
    Steps steps;
    if (m_memory != notice.memory)
        steps.push_back(Dialogue::command("AT+CPMS=\"" + notice.memory + "\"", kAnswerLimitMs,
                                          [this, memory = notice.memory](const std::optional<AtAnswer>& a) {
                                              if (a && a->ok())
                                                  m_memory = memory;
                                          }));
    appendRead(steps, "AT+CMGR=" + std::to_string(notice.index), notice.index, std::make_shared<bool>(false));
    steps.push_back(Dialogue::call([this] { m_host.becomeReady(); }));
    m_host.runJob(std::move(steps));
}

void StoreReadJob::appendList(Steps& steps, std::shared_ptr<bool> listedAgain) {
    m_toRead.clear(); // the list reads them all
    m_nextPollMs = m_host.clock().nowMs() + kStorePollMs;
    // Everything, read or not: a message read before a crash is still there. In the format the
    // link last set.
    appendRead(steps, m_host.dialogue().format() == 0 ? "AT+CMGL=4" : "AT+CMGL=\"ALL\"", 0,
               std::move(listedAgain));
}

void StoreReadJob::appendRead(Steps& steps, const std::string& text, int index, std::shared_ptr<bool> listedAgain) {
    steps.push_back(Dialogue::call([this, index] {
        m_readIndex = index;
        m_readKept.clear();
    }));
    Dialogue::Step read = Dialogue::command(text, text.starts_with("AT+CMGL") ? kListLimitMs : kAnswerLimitMs,
                                            [this, listedAgain](const std::optional<AtAnswer>&) {
                                                // Deleted only once kept: a message is safely in the
                                                // spool before it leaves the store, so a crash in
                                                // between costs nothing.
                                                std::deque<int> kept(m_readKept.begin(), m_readKept.end());
                                                m_readKept.clear();
                                                appendDeletes(std::move(kept), listedAgain);
                                            });
    read.storeRead = true;
    steps.push_back(std::move(read));
}

void StoreReadJob::appendDeletes(std::deque<int> indexes, std::shared_ptr<bool> listedAgain) {
    if (indexes.empty())
        return;
    const int index = indexes.front();
    indexes.pop_front();
    Dialogue::Step del = Dialogue::command("AT+CMGD=" + std::to_string(index), kAnswerLimitMs,
                                           [this, indexes, listedAgain](const std::optional<AtAnswer>& a) {
                                               if (a) {
                                                   appendDeletes(indexes, listedAgain);
                                                   return;
                                               }
                                               // Gone or not, its place may hold a new message by
                                               // now: never deleted again blindly. The store is
                                               // listed again instead (what is still there is
                                               // read, spooled under the same key and deleted),
                                               // once.
                                               if (*listedAgain)
                                                   return;
                                               *listedAgain = true;
                                               Steps list;
                                               appendList(list, listedAgain);
                                               m_host.dialogue().insertNext(std::move(list));
                                           });
    del.retried = true; // a missed answer is not a reason to give it again
    m_host.dialogue().insertNext({std::move(del)});
}

void StoreReadJob::storedReport(const RecvItem& item) {
    const std::optional<StoredHeader> header = ParseStoredHeader(item.mesg);
    if (!header || !header->received)
        return; // unreadable, or a message stored for sending: not one to take or delete
    const int index = header->index.value_or(m_readIndex); // +CMGR names none: the one asked for
    if (m_handler && m_handler(item))
        m_readKept.push_back(index);
}

} // namespace mis::sms
