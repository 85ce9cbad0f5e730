#include "sms/InboundQueue.h"

#include "shared/Gbk.h"
#include "shared/GbkChars.h"
#include "sms/DestinationNumber.h"
#include "sms/SmsStore.h"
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

InboundQueue::InboundQueue(ServiceLog& log, SmsStore& store, const std::string& spoolPath, int dealMs)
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

void InboundQueue::SaveReceived() {
    Pending& p = m_ready.front();
    ++p.attempts;
    try {
        storePending(p);
    } catch (const std::exception& e) {
        storeFailed(e);
        return;
    }
    m_log.succeeded("DealdataTimerTimer");
    const std::vector<std::string> ids = std::move(p.spoolIds);
    m_ready.pop_front();
    freeSpool(ids);
}

void InboundQueue::storePending(Pending& p) {
    if (!m_oldKeysForgotten) {
        m_store.forgetOldReceivedKeys();
        m_oldKeysForgotten = true;
    }
    // Stored before a crash left its reports in the spool.
    if (m_store.receivedStored(p.key))
        return;

    const ReceivedMessage& m = p.message;
    const bool receipt = m.sender == at::kReceiptSender;
    if (!receipt && !p.answer)
        p.answer = cutGbk(m_store.answerQuery(m.sender, m.text), kMaxReply);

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

    const std::string now = m_log.nowText();
    bool stored = false;
    m_store.inTransaction([&] {
        if (!m_store.claimReceived(p.key, now))
            return;
        if (!receipt) {
            m_store.insertReceivedWithReply(m.sender, m.text, sendTimeOf(m.stamp), now, *p.answer);
            if (!p.answer->empty())
                m_store.queueReply(now, replyNumber(m.sender), *p.answer);
        } else {
            const std::string yearMonth =
                m_log.clock().localNow().toString(QStringLiteral("yyyy-MM")).toStdString();
            if (std::optional<Receipt> r = ParseReceipt(m.text, yearMonth))
                m_store.applyReceipt(r->number, r->when, r->status); // none to update: nothing written
            else
                m_store.insertReceived(m.sender, m.text, sendTimeOf(m.stamp), now);
        }
        for (const auto& [message, level] : warnings)
            m_store.insertWarning(level, message, now);
        stored = true;
    });
    if (stored)
        for (const auto& [message, level] : warnings)
            ServiceLog::eventOnly(message);
}

void InboundQueue::storeFailed(const std::exception& e) {
    Pending& p = m_ready.front();
    m_log.reportFailure("DealdataTimerTimer", e.what());
    if (m_store.isDown()) {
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
    const std::string text = "received message not stored (" + gbkToUtf8(e.what()) + ") after " +
                             std::to_string(p.attempts) + " attempt(s), kept in the spool " + m_spool.path() +
                             ": from " + gbkToUtf8(m.sender) + ", sent " + gbkToUtf8(storedStamp(m.stamp)) +
                             ", text: " + gbkToUtf8(m.text);
    ServiceLog::reportError(text);
    m_ready.pop_front();
}

} // namespace mis::sms
