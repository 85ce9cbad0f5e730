// Incoming messages of TSMS: decoding of the framed reports, delivery receipts, storing in
// RECVSMS, answers to query commands; and keeping a message whose storing failed.
#include "sms/TSMS.h"

#include "platform/EventLog.h"
#include "shared/Gbk.h"
#include "sms/modem/AtCommands.h"
#include "sms/modem/Receipt.h"

#include <QDateTime>
#include <algorithm>
#include <cstdio>

namespace mis::sms {
namespace {

constexpr size_t kMaxReply = 5000;
// A message the database cannot take is tried on this many ticks in all, the pause between two
// tries doubling from one tick up to kMaxTicksBetween (about four minutes at one tick a second).
constexpr int kMaxStoreAttempts = 10;
constexpr int kMaxTicksBetween = 64;

// At most max bytes, never ending inside a two-byte GBK character.
std::string cutGbk(const std::string& text, size_t max) {
    if (text.size() <= max)
        return text;
    size_t end = 0;
    while (end < text.size()) {
        const auto b = static_cast<unsigned char>(text[end]);
        const size_t n = (b >= 0x81 && b <= 0xFE) ? 2 : 1;
        if (end + n > max)
            break;
        end += n;
    }
    return text.substr(0, end);
}

std::string lastChars(const std::string& text, size_t n) {
    return text.size() <= n ? text : text.substr(text.size() - n);
}

} // namespace

void TSMS::DealdataTimerTimer() {
    DealdataTimer.stop();
    struct Rearm {
        QTimer& timer;
        ~Rearm() { timer.start(); }
    } rearm{DealdataTimer};

    // A message kept back holds up the ones behind it, so they are stored in their order.
    if (m_unsaved) {
        if (--m_unsaved->ticksToWait > 0)
            return;
        try {
            storeUnsaved();
        } catch (const std::exception& e) {
            unsavedFailed(e);
        }
        return;
    }
    if (RecvList.empty())
        return;
    const RecvItem item = std::move(RecvList.front());
    RecvList.pop_front();
    try {
        DecodeReceived(item);
    } catch (const std::exception& e) {
        unsavedFailed(e);
    }
}

void TSMS::DecodeReceived(const RecvItem& item) {
    // Reports that cannot be read as a message (a PDU in another coding, a broken PDU) are
    // dropped by the decoder.
    const std::optional<ReceivedMessage> message = sms::DecodeReceived(item);
    if (message)
        SaveReceived(message->sender, message->text, message->stamp);
}

void TSMS::SaveReceived(const std::string& sender, const std::string& text, const std::string& stamp) {
    m_unsaved.emplace();
    m_unsaved->message = ReceivedMessage{sender, text, stamp};
    storeUnsaved();
}

void TSMS::storeUnsaved() {
    Unsaved& u = *m_unsaved;
    ++u.attempts;
    const ReceivedMessage& m = u.message;
    const std::string now = nowText();
    if (m.sender != at::kReceiptSender) {
        if (!u.answer)
            u.answer = cutGbk(AnswerQuery(m.sender, m.text), kMaxReply);
        if (!u.stored) {
            m_store.insertReceivedWithReply(m.sender, m.text, storedStamp(m.stamp), now, *u.answer);
            u.stored = true;
        }
        if (!u.answer->empty())
            m_store.queueReply(now, lastChars(m.sender, 11), *u.answer);
    } else {
        const std::string yearMonth =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM")).toStdString();
        if (std::optional<Receipt> r = ParseReceipt(m.text, yearMonth))
            m_store.applyReceipt(r->number, r->when, r->status); // none to update: nothing written
        else
            m_store.insertReceived(m.sender, m.text, storedStamp(m.stamp), now);
    }
    m_unsaved.reset();
}

void TSMS::unsavedFailed(const std::exception& e) {
    if (!m_unsaved) {
        reportFailure("DealdataTimerTimer", e.what());
        return;
    }
    // Only a database that is away is worth waiting for; a statement the server refuses would
    // be refused again.
    if (!MyConn.isDown() || m_unsaved->attempts >= kMaxStoreAttempts) {
        giveUpUnsaved(e.what());
        return;
    }
    reportFailure("DealdataTimerTimer", e.what());
    m_unsaved->ticksToWait = std::min(1 << (m_unsaved->attempts - 1), kMaxTicksBetween);
}

void TSMS::giveUpUnsaved(const std::string& why) {
    // Nothing received may vanish without a trace: the whole message goes to the system log.
    const ReceivedMessage& m = m_unsaved->message;
    const std::string text = "received message not stored (" + gbkToUtf8(why) + ") after " +
                             std::to_string(m_unsaved->attempts) + " attempt(s): from " +
                             gbkToUtf8(m.sender) + ", sent " + gbkToUtf8(storedStamp(m.stamp)) +
                             ", text: " + gbkToUtf8(m.text);
    m_unsaved.reset();
    platform::systemEventLog().error("TorvanixSMS", text);
    std::fprintf(stderr, "TorvanixSMS: %s\n", text.c_str());
}

std::string TSMS::AnswerQuery(const std::string& sender, const std::string& text) {
    return m_query.AnswerQuery(sender, text);
}

} // namespace mis::sms
