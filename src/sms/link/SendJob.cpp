#include "sms/link/SendJob.h"

#include "sms/link/LinkConstants.h"
#include "sms/link/StartUpJob.h"
#include "sms/modem/AsciiCase.h"
#include "sms/modem/AtCommands.h"
#include "sms/modem/AtError.h"
#include "sms/modem/SubmitPdu.h"

#include <memory>

namespace mis::sms {
using namespace linkdetail;

bool SendJob::owes() const {
    return m_owed && m_host.clock().nowMs() < m_owed->untilMs;
}

bool SendJob::owed() {
    if (m_owed && m_host.clock().nowMs() >= m_owed->untilMs)
        m_owed.reset(); // its answer did not come: the modem dropped it
    return m_owed.has_value();
}

void SendJob::lateAnswerIn(const AtAnswer& answer) {
    // Taken for the answer of another command (which then looks unanswered, and its own answer
    // comes as a stray line).
    if (owed() && !answer.infoLine(at::kCmgs).empty()) {
        lateAnswer(answer.infoLine(at::kCmgs));
        lateAnswer(answer.finalLine);
    }
}

void SendJob::lateAnswer(const std::string& line) {
    // The answer of a send given up: "+CMGS: <mr>" then OK, or an error.
    if (startsNoCase(line, at::kCmgs)) {
        m_owed->sawCmgs = true;
        return;
    }
    AtAnswer a;
    if (startsNoCase(line, "+CMS ERROR"))
        a.final = AtAnswer::Final::CmsError;
    else if (startsNoCase(line, "+CME ERROR"))
        a.final = AtAnswer::Final::CmeError;
    else if (equalsNoCase(line, "ERROR"))
        a.final = AtAnswer::Final::Error;
    else if (!(equalsNoCase(line, "OK") && m_owed->sawCmgs))
        return;
    a.finalLine = line;
    const std::string text = m_owed->text;
    const bool sent = a.ok();
    m_owed.reset();
    const std::string& port = m_host.commPort().port;
    if (sent)
        m_host.log().severe(port + G("：短信[") + text + G("]在放弃等待后才有结果：已发出"));
    else
        m_host.log().normal(port + G("：短信[") + text + G("]在放弃等待后才有结果：未发出：") + AtError::of(a).text);
}

void SendJob::setStopping(bool stopping) {
    m_stopping = stopping;
    // Nothing of the message in hand has reached the modem: it stays due, and the stop does not
    // wait for the format switch (and its tries) that would come before it.
    if (stopping && m_send && !m_send->lineWritten)
        decide(Outcome::NotSent);
}

void SendJob::run(const std::string& destination, const std::string& text, HandOver handOver,
                  OutcomeHandler done) {
    const TCommPort& commPort = m_host.commPort();
    if (BuildSubmitPdu(destination, commPort.center, {}).empty()) {
        // No PDU can carry it: nothing goes to the modem.
        m_host.log().severe(commPort.port + G("：发送短信[") + text + G("]失败：号码[") + destination +
                            G("]无法编码"));
        done(Outcome::Failed);
        return;
    }
    m_send = Send{destination, text, {}, std::move(handOver), std::move(done)};
    m_trouble.reset();
    m_formatRefusal.reset();
    Steps steps;
    appendFormatSwitch(steps, "0", [this](bool switched) {
        if (!switched) {
            // Nothing was handed over, and the message is not at fault: it stays due, and the
            // link finds out what the modem lacks.
            m_trouble = m_formatRefusal ? AtError::of(*m_formatRefusal).text : G("短信猫不接受短信格式命令AT+CMGF=0");
            decide(Outcome::NotSent);
            return;
        }
        if (!m_readiness.cannotSend())
            m_host.log().normal(m_host.commPort().port + G("：初始化成功"));
        if (m_send->decided)
            return; // a stop came first: it begins no part
        Steps next;
        next.push_back(Dialogue::pause(kCommandPauseMs));
        next.push_back(Dialogue::call([this] {
            if (m_send->decided)
                return;
            // Over 70 characters the message leaves as the parts of a concatenated message,
            // each with its own AT+CMGS dialogue; it counts as sent when the modem took all.
            size_t sentUnits = 0;
            m_concatReference = m_concatReference % 255 + 1;
            m_send->pdus = BuildSubmitPdus(m_send->destination, m_host.commPort().center, m_send->text,
                                           m_concatReference, m_maxParts, &sentUnits);
            const std::string& port = m_host.commPort().port;
            if (!m_readiness.cannotSend()) // while the network refuses, each try is not news
                m_host.log().normal(port + G("：正在发送：") + m_send->text);
            const size_t units = gbkToUtf16(m_send->text).size();
            if (sentUnits < units)
                m_host.log().normal(port + G("：短信共") + std::to_string(units) + G("字，超过") +
                                    std::to_string(m_maxParts) + G("段，只发送前") + std::to_string(sentUnits) +
                                    G("字：") + m_send->text);
            Steps part;
            appendPart(part, 0);
            m_host.dialogue().insertNext(std::move(part));
        }));
        m_host.dialogue().insertNext(std::move(next));
    });
    // Back to text format in every case: a modem left in PDU format delivers receipts and
    // messages in a form it was not set up for. The idle check tries again when this fails.
    appendTextSwitch(steps, true);
    steps.push_back(Dialogue::call([this] {
        m_send.reset();
        if (!m_trouble) {
            m_host.becomeReady();
            return;
        }
        // The modem, its SIM or the network refused: what the check sees is the reason, else the
        // refusal itself.
        const std::string trouble = *m_trouble;
        m_trouble.reset();
        Steps check;
        m_readiness.appendReadinessCheck(check, [this, trouble](std::optional<std::string> reason) {
            m_readiness.settleReadiness(reason ? reason : trouble, !reason);
        });
        m_host.dialogue().insertNext(std::move(check));
    }));
    m_host.runJob(std::move(steps), [this](JobHost::Abort why) { aborted(why); });
}

void SendJob::aborted(JobHost::Abort why) {
    // A message not handed over yet stays due; one that was may have gone. The outcome first,
    // then the warnings.
    const bool mayHaveGone = m_send && m_send->handedOver && !m_send->decided;
    const std::string message = m_send ? m_send->text : std::string();
    decide(m_send && m_send->handedOver ? Outcome::Unknown : Outcome::NotSent);
    m_send.reset();
    if (mayHaveGone)
        m_host.log().severe(m_host.commPort().port + G("：发送短信[") + message + G("]失败"));
    if (why == JobHost::Abort::Silent)
        m_trouble.reset();
}

void SendJob::appendTextSwitch(Steps& steps, bool afterSend) {
    appendFormatSwitch(steps, "1", [this, afterSend](bool switched) {
        m_textPending = !switched;
        if (switched && !(afterSend && m_readiness.cannotSend()))
            m_host.log().normal(m_host.commPort().port + G("：初始化成功"));
    });
}

void SendJob::appendPart(Steps& steps, size_t index) {
    const std::string pdu = m_send->pdus[index];
    Dialogue::Step line;
    line.kind = Dialogue::Step::Kind::CmgsLine;
    line.text = CmgsCommand(pdu);
    line.beforeWrite = [this] {
        if (m_send)
            m_send->lineWritten = true;
        return true;
    };
    steps.push_back(line);
    steps.push_back(Dialogue::pause(kAfterCmgsMs));
    Dialogue::Step prompt;
    prompt.kind = Dialogue::Step::Kind::AwaitPrompt;
    prompt.ms = kPromptLimitMs;
    prompt.onAnswer = [this, pdu, index](const std::optional<AtAnswer>& refusal) {
        Steps next;
        // The warning names the modem's error, so that a wrong number can be told from a dead
        // SIM or an outage. Outcomes go to their owner before any warning: a warning may wait on
        // the database, and the outcome must be noted first.
        auto failPart = [this, index](const std::optional<AtAnswer>& a) {
            if (a && !a->ok() && index == 0 && AtError::of(*a).scope == AtError::Scope::Modem) {
                // Not the message's fault, and nothing of it went: it stays due.
                m_trouble = AtError::of(*a).text;
                decide(Outcome::NotSent);
                return;
            }
            std::string warning = m_host.commPort().port + G("：发送短信[") + m_send->text + G("]失败");
            if (a && !a->ok())
                warning += G("：") + AtError::of(*a).text;
            decide(Outcome::Failed);
            m_host.log().severe(warning);
        };
        if (!m_host.dialogue().prompted()) {
            failPart(refusal);
            // A prompt that went missing may still have opened PDU entry; a refusal did not.
            if (!refusal)
                next.push_back(Dialogue::escape());
        } else {
            next.push_back(Dialogue::pause(kCommandPauseMs));
            Dialogue::Step body;
            body.kind = Dialogue::Step::Kind::Pdu;
            body.text = pdu + at::kCtrlZ + std::string(at::kEndOfCommand);
            body.ms = kResultLimitMs;
            if (index == 0)
                body.beforeWrite = [this] {
                    // The first PDU hands the message over: nothing of it leaves before.
                    if (handOverNow())
                        return true;
                    decide(Outcome::NotSent);
                    return false;
                };
            body.onAnswer = [this, index, failPart](const std::optional<AtAnswer>& a) {
                const std::string& port = m_host.commPort().port;
                // "+CMGS: <mr>" and "OK" is success; "+CMS ERROR" or "ERROR" failure.
                if (a && a->ok() && !a->infoLine(at::kCmgs).empty()) {
                    if (index + 1 < m_send->pdus.size() && m_stopping) {
                        // A stop waits for the part in hand only.
                        decide(Outcome::Unknown);
                        m_host.log().severe(port + G("：服务停止，短信[") + m_send->text + G("]只发出了前") +
                                            std::to_string(index + 1) + G("段，共") +
                                            std::to_string(m_send->pdus.size()) + G("段"));
                        return;
                    }
                    if (index + 1 < m_send->pdus.size()) {
                        Steps more;
                        appendPart(more, index + 1);
                        m_host.dialogue().insertNext(std::move(more));
                        return;
                    }
                    decide(Outcome::Sent);
                    m_host.log().normal(port + G("：发送短信[") + m_send->text + G("]成功"));
                    m_readiness.canSendAgain();
                    return;
                }
                if (!a) {
                    // Given up: the network may still take it, and its answer may still come.
                    // Until it comes (or the grace ends) no other message is sent.
                    m_owed = Owed{m_send->text, m_host.clock().nowMs() + kLateAnswerGraceMs};
                    decide(Outcome::Unknown);
                    m_host.log().severe(port + G("：发送短信[") + m_send->text + G("]失败"));
                    // The modem may still be taking the PDU.
                    m_host.dialogue().insertNext({Dialogue::escape()});
                    return;
                }
                failPart(a);
            };
            next.push_back(body);
        }
        m_host.dialogue().insertNext(std::move(next));
    };
    steps.push_back(prompt);
}

void SendJob::appendFormatSwitch(Steps& steps, const std::string& format, std::function<void(bool)> done,
                                 int attempt) {
    auto switched = std::make_shared<bool>(false);
    for (const std::string& c : at::formatCommands(format, m_readiness.routing())) {
        const bool isFormat = c.starts_with("AT+CMGF");
        steps.push_back(
            Dialogue::command(c, kAnswerLimitMs, [this, switched, isFormat](const std::optional<AtAnswer>& a) {
                if (!isFormat)
                    return;
                *switched = a && a->ok();
                if (a && !a->ok())
                    m_formatRefusal = a;
            }));
        steps.push_back(Dialogue::pause(kCommandPauseMs));
    }
    const std::string& center = m_host.commPort().center;
    if (!center.empty())
        steps.push_back(Dialogue::command(at::centreCommand(center), kAnswerLimitMs));
    steps.push_back(Dialogue::call([this, switched, format, done = std::move(done), attempt]() mutable {
        if (*switched || attempt + 1 >= kSwitchAttempts) {
            done(*switched);
            return;
        }
        // The modem answers but refuses: try the whole switch again.
        Steps again;
        appendFormatSwitch(again, format, std::move(done), attempt + 1);
        m_host.dialogue().insertNext(std::move(again));
    }));
}

bool SendJob::handOverNow() {
    // A stop that came while the prompt was awaited: the message is not begun.
    if (!m_send || m_stopping)
        return false;
    if (m_send->handOver && !m_send->handOver())
        return false;
    m_send->handedOver = true;
    return true;
}

void SendJob::decide(Outcome outcome) {
    if (!m_send || m_send->decided)
        return;
    m_send->decided = true;
    if (m_send->done)
        m_send->done(outcome);
}

} // namespace mis::sms
