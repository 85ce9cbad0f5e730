// Reading the modem's message store (3GPP TS 27.005 3.4.1 to 3.4.4): one message noticed by
// +CMTI, or the whole store listed; each message received is handed on and deleted only once
// the handler kept it.
#include "sms/link/LinkConstants.h"
#include "sms/link/ModemLink.h"

namespace mis::sms {
using namespace linkdetail;

void ModemLink::startStoreRead() {
    Steps steps;
    if (m_listStore) {
        m_listStore = false;
        appendStoreList(steps, std::make_shared<bool>(false));
    } else {
        const StoredNotice notice = m_toRead.front();
        m_toRead.pop_front();
        if (m_memory != notice.memory)
            steps.push_back(command("AT+CPMS=\"" + notice.memory + "\"", kAnswerLimitMs,
                                    [this, memory = notice.memory](const std::optional<AtAnswer>& a) {
                                        if (a && a->ok())
                                            m_memory = memory;
                                    }));
        appendStoreRead(steps, "AT+CMGR=" + std::to_string(notice.index), notice.index,
                        std::make_shared<bool>(false));
    }
    steps.push_back(call([this] { becomeReady(); }));
    startDialogue(State::Busy, std::move(steps), [this](Abort why) { lostInDialogue(why); });
}

void ModemLink::appendStoreList(Steps& steps, std::shared_ptr<bool> listedAgain) {
    m_toRead.clear(); // the list reads them all
    m_nextPollMs = m_clock.nowMs() + kStorePollMs;
    // Everything, read or not: a message read before a crash is still there.
    appendStoreRead(steps, m_format == 0 ? "AT+CMGL=4" : "AT+CMGL=\"ALL\"", 0, std::move(listedAgain));
}

void ModemLink::appendStoreRead(Steps& steps, const std::string& text, int index, std::shared_ptr<bool> listedAgain) {
    steps.push_back(call([this, index] {
        m_readIndex = index;
        m_readKept.clear();
    }));
    Step read = command(text, text.starts_with("AT+CMGL") ? kListLimitMs : kAnswerLimitMs,
                        [this, listedAgain](const std::optional<AtAnswer>&) {
                            // Deleted only once kept: a message is safely in the spool before it
                            // leaves the store, so a crash in between costs nothing.
                            std::deque<int> kept(m_readKept.begin(), m_readKept.end());
                            m_readKept.clear();
                            appendDeletes(std::move(kept), listedAgain);
                        });
    read.storeRead = true;
    steps.push_back(std::move(read));
}

void ModemLink::appendDeletes(std::deque<int> indexes, std::shared_ptr<bool> listedAgain) {
    if (indexes.empty())
        return;
    const int index = indexes.front();
    indexes.pop_front();
    Step del = command("AT+CMGD=" + std::to_string(index), kAnswerLimitMs,
                       [this, indexes, listedAgain](const std::optional<AtAnswer>& a) {
                           if (a) {
                               appendDeletes(indexes, listedAgain);
                               return;
                           }
                           // Gone or not, its place may hold a new message by now: never deleted
                           // again blindly. The store is listed again instead (what is still there
                           // is read, spooled under the same key and deleted), once.
                           if (*listedAgain)
                               return;
                           *listedAgain = true;
                           Steps list;
                           appendStoreList(list, listedAgain);
                           insertNext(std::move(list));
                       });
    del.retried = true; // a missed answer is not a reason to give it again
    insertNext({std::move(del)});
}

void ModemLink::storedReport(const RecvItem& item) {
    const std::optional<StoredHeader> header = ParseStoredHeader(item.mesg);
    if (!header || !header->received)
        return; // unreadable, or a message stored for sending: not one to take or delete
    const int index = header->index.value_or(m_readIndex); // +CMGR names none: the one asked for
    if (m_onStoredReport && m_onStoredReport(item))
        m_readKept.push_back(index);
}

} // namespace mis::sms
