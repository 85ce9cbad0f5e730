#pragma once
#include "sms/link/JobHost.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mis::sms {

class StartUpJob;

// A send: the switch to PDU format, one AT+CMGS exchange per part, the switch back to text
// format, and the answer still owed for a part given up (no other message goes until it comes or
// its grace ends).
class SendJob {
  public:
    // What became of a message handed over to be sent.
    enum class Outcome {
        Sent,    // the modem took every part ("+CMGS:" and "OK")
        Failed,  // the modem refused it or did not answer: it did not go
        NotSent, // nothing of it left: its first PDU was never closed with Ctrl-Z (the port went
                 // away before, a stop came, or the hand-over hook said no)
        Unknown, // cut short after it was handed over (its first PDU written): it may have gone
    };
    using OutcomeHandler = std::function<void(Outcome)>;
    using HandOver = std::function<bool()>;
    using Steps = JobHost::Steps;

    SendJob(JobHost& host, StartUpJob& readiness, int maxParts)
        : m_host(host), m_readiness(readiness), m_maxParts(maxParts) {}

    // Runs the send of one message on an idle link (ModemLink::SendByModem says how).
    void run(const std::string& destination, const std::string& text, HandOver handOver, OutcomeHandler done);

    void setStopping(bool stopping);
    bool stopping() const { return m_stopping; }

    // Whether the answer of a send given up is still owed; forgets it once its wait has ended.
    bool owed();
    // The same, without forgetting.
    bool owes() const;
    qint64 owedUntilMs() const { return m_owed ? m_owed->untilMs : 0; }
    // A line nobody asked for while an answer is owed: it may be that answer.
    void lateAnswer(const std::string& line);
    // A final result with "+CMGS:" that came for another command than a PDU: the late answer.
    void lateAnswerIn(const AtAnswer& answer);
    // The link is lost: whatever the modem still says answers nothing of before.
    void forgetOwed() { m_owed.reset(); }

    // The switch back to text format after a send did not get through: the idle check does it.
    bool textPending() const { return m_textPending; }
    // afterSend: the send's own switch, which says nothing while the modem cannot send.
    void appendTextSwitch(Steps& steps, bool afterSend);
    // A reopened port: the start-up dialogue sets text format.
    void forgetTextPending() { m_textPending = false; }

  private:
    // The format switch ("0" PDU, "1" text), tried up to three times while the modem answers
    // but refuses; done(switched).
    void appendFormatSwitch(Steps& steps, const std::string& format, std::function<void(bool)> done,
                            int attempt = 0);
    void appendPart(Steps& steps, size_t index);
    void decide(Outcome outcome);
    // Whether the first PDU may be written now (no stop, the hook agrees); notes it handed over.
    bool handOverNow();
    void aborted(JobHost::Abort why);

    JobHost& m_host;
    StartUpJob& m_readiness;
    const int m_maxParts;

    struct Send {
        std::string destination, text;
        std::vector<std::string> pdus;
        HandOver handOver;
        OutcomeHandler done;
        bool lineWritten = false; // its first AT+CMGS line has been written
        bool handedOver = false;  // its hook ran and its first PDU with Ctrl-Z was written
        bool decided = false;
    };
    std::optional<Send> m_send;
    // A send given up whose answer may still come, until untilMs.
    struct Owed {
        std::string text;
        qint64 untilMs = 0;
        bool sawCmgs = false;
    };
    std::optional<Owed> m_owed;
    bool m_stopping = false;
    std::optional<std::string> m_trouble;    // the send in hand was refused for the modem's reason
    std::optional<AtAnswer> m_formatRefusal; // the last refusal of a format switch
    int m_concatReference = 0;               // of the last message sent in parts, 1 .. 255
    bool m_textPending = false;
};

} // namespace mis::sms
