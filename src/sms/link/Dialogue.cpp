// The dialogue engine: a queue of steps, each writing, pausing or awaiting one answer, with one
// deadline at a time on the link's timer. A step's decision inserts the steps that come next in
// front of the rest. Every dialogue started or aborted bumps the generation, so that the steps
// of one ended under a running loop stop there.
#include "sms/link/LinkConstants.h"
#include "sms/link/ModemLink.h"
#include "sms/modem/NetworkAnswers.h"

namespace mis::sms {
using namespace linkdetail;

ModemLink::Step ModemLink::command(std::string text, qint64 limitMs,
                                   std::function<void(const std::optional<AtAnswer>&)> then) {
    Step s;
    s.kind = Step::Kind::Command;
    s.text = std::move(text);
    s.ms = limitMs;
    s.onAnswer = std::move(then);
    return s;
}

ModemLink::Step ModemLink::pause(qint64 ms) const {
    Step s;
    s.kind = Step::Kind::Pause;
    s.ms = scaled(ms);
    return s;
}

ModemLink::Step ModemLink::escape() {
    Step s;
    s.kind = Step::Kind::Escape;
    s.ms = kEscapeLimitMs;
    return s;
}

ModemLink::Step ModemLink::call(std::function<void()> fn) {
    Step s;
    s.kind = Step::Kind::Call;
    s.call = std::move(fn);
    return s;
}

void ModemLink::startDialogue(State state, Steps steps, std::function<void(Abort)> onAbort) {
    m_state = state;
    m_steps = std::move(steps);
    m_waiting.reset();
    m_onAbort = std::move(onAbort);
    ++m_generation;
    m_timer->stop();
    runSteps();
}

void ModemLink::insertNext(Steps steps) {
    m_steps.insert(m_steps.begin(), std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
}

void ModemLink::abortDialogue(Abort why) {
    auto onAbort = std::move(m_onAbort);
    m_onAbort = {};
    m_steps.clear();
    m_waiting.reset();
    m_reader.abandonCommand();
    m_uncertain = true;
    ++m_generation;
    m_timer->stop();
    if (onAbort)
        onAbort(why);
}

void ModemLink::runSteps() {
    const quint64 generation = m_generation;
    while (generation == m_generation && !m_waiting && !m_steps.empty()) {
        Step s = std::move(m_steps.front());
        m_steps.pop_front();
        switch (s.kind) {
        case Step::Kind::Command:
            if (m_uncertain && !s.resync) {
                // Where the modem's answers stand is not known: find out first, so that a late
                // answer is never taken for this command's.
                m_steps.push_front(std::move(s));
                m_steps.push_front(resyncStep(0));
                continue;
            }
            m_reader.beginCommand(s.text);
            if (!write(s.text + std::string(at::kEndOfCommand)))
                return;
            m_timer->start(s.ms);
            m_waiting = std::move(s);
            break;
        case Step::Kind::Escape:
            m_reader.beginCommand("");
            if (!write(std::string(1, kEscape)))
                return;
            m_timer->start(s.ms);
            m_waiting = std::move(s);
            break;
        case Step::Kind::Pause:
            m_timer->start(s.ms);
            m_waiting = std::move(s);
            break;
        case Step::Kind::CmgsLine:
            if (m_uncertain) {
                m_steps.push_front(std::move(s));
                m_steps.push_front(resyncStep(0));
                continue;
            }
            m_prompted = false;
            m_cmgsAnswer.reset();
            // The count and the LF end the line (no CR): the reader expects its echo without it.
            m_reader.beginCommand(s.text.substr(0, s.text.find_last_not_of("\r\n") + 1));
            if (m_send)
                m_send->lineWritten = true;
            if (!write(s.text))
                return;
            break;
        case Step::Kind::AwaitPrompt:
            if (m_prompted || m_cmgsAnswer) {
                if (s.onAnswer)
                    s.onAnswer(m_cmgsAnswer);
                break;
            }
            m_timer->start(s.ms);
            m_waiting = std::move(s);
            break;
        case Step::Kind::Pdu:
            if (s.handOver && !handOverNow()) {
                // Not handed over: the prompt is cancelled and nothing of the message left.
                m_steps.push_front(escape());
                decideSend(Outcome::NotSent);
                continue;
            }
            m_reader.beginCommand("");
            if (!write(s.text))
                return;
            m_timer->start(s.ms);
            m_waiting = std::move(s);
            break;
        case Step::Kind::Call:
            s.call();
            break;
        }
    }
}

ModemLink::Step ModemLink::resyncStep(int attempt) {
    Step s = command("AT+CMGF?", kAnswerLimitMs, [this, attempt](const std::optional<AtAnswer>& a) {
        if (a && !a->infoLine("+CMGF:").empty()) {
            m_uncertain = false;
            m_format = ParseCmgf(a->infoLine("+CMGF:")).value_or(1);
            return;
        }
        if (attempt + 1 < kResyncAttempts) {
            m_steps.push_front(resyncStep(attempt + 1));
            return;
        }
        abortDialogue(Abort::Silent);
    });
    s.resync = true;
    return s;
}

void ModemLink::promptCame() {
    m_lastAnswerMs = m_clock.nowMs();
    m_prompted = true;
    if (m_waiting && m_waiting->kind == Step::Kind::AwaitPrompt) {
        m_timer->stop();
        Step s = std::move(*m_waiting);
        m_waiting.reset();
        if (s.onAnswer)
            s.onAnswer(std::nullopt);
        runSteps();
    }
}

void ModemLink::answerCame(const AtAnswer& answer) {
    m_lastAnswerMs = m_clock.nowMs();
    if (owed() && !answer.infoLine(at::kCmgs).empty() && !(m_waiting && m_waiting->kind == Step::Kind::Pdu)) {
        // The late answer of a send given up, taken for the answer of another command (which
        // then looks unanswered, and its own answer comes as a stray line).
        lateAnswer(answer.infoLine(at::kCmgs));
        lateAnswer(answer.finalLine);
    }
    if (!m_waiting)
        return;
    if (m_waiting->kind == Step::Kind::Command) {
        const std::string& c = m_waiting->text;
        if (answer.ok() && c.starts_with("AT+CMGF=") && c.size() > 8)
            m_format = c[8] == '0' ? 0 : 1;
        // A modem that echoes again after it had stopped has been reset (V.250 6.2.4: E1 is the
        // default), though it may not have said so.
        if (answer.echoed && m_echoOff) {
            m_echoOff = false;
            m_echoAsked = false;
            m_timer->stop();
            Step s = std::move(*m_waiting);
            m_waiting.reset();
            if (s.onAnswer)
                s.onAnswer(answer);
            modemRestarted(G("命令回显"));
            runSteps();
            return;
        } else if (answer.ok() && c.starts_with("ATE0")) {
            m_echoAsked = true;
        } else if (m_echoAsked && !answer.echoed) {
            m_echoOff = true;
        }
    }
    switch (m_waiting->kind) {
    case Step::Kind::Command:
    case Step::Kind::Escape:
    case Step::Kind::Pdu:
    case Step::Kind::AwaitPrompt: {
        m_timer->stop();
        Step s = std::move(*m_waiting);
        m_waiting.reset();
        if (s.kind == Step::Kind::AwaitPrompt)
            m_cmgsAnswer = answer;
        if (s.onAnswer)
            s.onAnswer(answer);
        runSteps();
        return;
    }
    case Step::Kind::Pause:
        // The refusal of an AT+CMGS line, before its prompt wait began.
        if (!m_prompted)
            m_cmgsAnswer = answer;
        return;
    default:
        return;
    }
}

void ModemLink::stepDeadline() {
    Step s = std::move(*m_waiting);
    m_waiting.reset();
    if (s.kind != Step::Kind::Pause) {
        // Bytes the port still holds at an answer's deadline were never taken: a port that stops
        // taking bytes (a wedged adapter) is lost here, as one that refuses them is at once.
        if (SMSPort->isOpen() && SMSPort->bytesToWrite() > 0) {
            portGone();
            return;
        }
        // Whatever still comes for it is no answer to the next command.
        m_reader.abandonCommand();
        if (s.kind != Step::Kind::Escape)
            m_uncertain = true;
        if (s.kind == Step::Kind::Command && !s.resync && !s.retried) {
            // A missed answer: once the modem's answers are found again, the command is given
            // once more, so that every command of a dialogue reaches the modem.
            s.retried = true;
            m_steps.push_front(std::move(s));
            runSteps();
            return;
        }
        if (s.onAnswer)
            s.onAnswer(std::nullopt);
    }
    runSteps();
}

} // namespace mis::sms
