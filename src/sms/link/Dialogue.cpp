// The dialogue engine. A missed answer makes the modem's answers uncertain: before the next
// command "AT+CMGF?" finds where they stand (twice at most, else the modem is silent), and a
// command whose answer went missing is given once more.
#include "sms/link/Dialogue.h"

#include "sms/link/LinkConstants.h"
#include "sms/modem/AtCommands.h"
#include "sms/modem/NetworkAnswers.h"

#include <cmath>

namespace mis::sms {
using namespace linkdetail;

Dialogue::Dialogue(Host& host, ModemReader& reader, ClockTimer& timer, Clock& clock, double pauseScale,
                   double waitScale)
    : m_host(host), m_reader(reader), m_timer(timer), m_clock(clock), m_pauseScale(pauseScale),
      m_waitScale(waitScale) {}

Dialogue::Step Dialogue::command(std::string text, qint64 limitMs,
                                 std::function<void(const std::optional<AtAnswer>&)> then) {
    Step s;
    s.kind = Step::Kind::Command;
    s.text = std::move(text);
    s.ms = limitMs;
    s.onAnswer = std::move(then);
    return s;
}

Dialogue::Step Dialogue::pause(qint64 ms) {
    Step s;
    s.kind = Step::Kind::Pause;
    s.ms = ms;
    return s;
}

Dialogue::Step Dialogue::escape() {
    Step s;
    s.kind = Step::Kind::Escape;
    s.ms = kEscapeLimitMs;
    return s;
}

Dialogue::Step Dialogue::call(std::function<void()> fn) {
    Step s;
    s.kind = Step::Kind::Call;
    s.call = std::move(fn);
    return s;
}

qint64 Dialogue::timerMs(const Step& s) const {
    return std::llround(static_cast<double>(s.ms) * (s.kind == Step::Kind::Pause ? m_pauseScale : m_waitScale));
}

void Dialogue::portOpened() {
    m_reader.reset();
    m_uncertain = false;
    m_lastAnswerMs = m_clock.nowMs();
}

void Dialogue::start(Steps steps, std::function<void(Abort)> onAbort) {
    m_steps = std::move(steps);
    m_waiting.reset();
    m_onAbort = std::move(onAbort);
    ++m_generation;
    m_timer.stop();
    runSteps();
}

void Dialogue::insertNext(Steps steps) {
    m_steps.insert(m_steps.begin(), std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
}

void Dialogue::abort(Abort why) {
    auto onAbort = std::move(m_onAbort);
    m_onAbort = {};
    m_steps.clear();
    m_waiting.reset();
    m_reader.abandonCommand();
    m_uncertain = true;
    ++m_generation;
    m_timer.stop();
    if (onAbort)
        onAbort(why);
}

void Dialogue::runSteps() {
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
            if (!m_host.write(s.text + std::string(at::kEndOfCommand)))
                return;
            m_timer.start(timerMs(s));
            m_waiting = std::move(s);
            break;
        case Step::Kind::Escape:
            m_reader.beginCommand("");
            if (!m_host.write(std::string(1, kEscape)))
                return;
            m_timer.start(timerMs(s));
            m_waiting = std::move(s);
            break;
        case Step::Kind::Pause:
            m_timer.start(timerMs(s));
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
            if (s.beforeWrite)
                s.beforeWrite();
            if (!m_host.write(s.text))
                return;
            break;
        case Step::Kind::AwaitPrompt:
            if (m_prompted || m_cmgsAnswer) {
                if (s.onAnswer)
                    s.onAnswer(m_cmgsAnswer);
                break;
            }
            m_timer.start(timerMs(s));
            m_waiting = std::move(s);
            break;
        case Step::Kind::Pdu:
            if (s.beforeWrite && !s.beforeWrite()) {
                // Not handed over: the prompt is cancelled and nothing of the message left.
                m_steps.push_front(escape());
                continue;
            }
            m_reader.beginCommand("");
            if (!m_host.write(s.text))
                return;
            m_timer.start(timerMs(s));
            m_waiting = std::move(s);
            break;
        case Step::Kind::Call:
            s.call();
            break;
        }
    }
}

Dialogue::Step Dialogue::resyncStep(int attempt) {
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
        abort(Abort::Silent);
    });
    s.resync = true;
    return s;
}

void Dialogue::promptCame() {
    m_lastAnswerMs = m_clock.nowMs();
    m_prompted = true;
    if (m_waiting && m_waiting->kind == Step::Kind::AwaitPrompt) {
        m_timer.stop();
        Step s = std::move(*m_waiting);
        m_waiting.reset();
        if (s.onAnswer)
            s.onAnswer(std::nullopt);
        runSteps();
    }
}

void Dialogue::answerCame(const AtAnswer& answer) {
    m_lastAnswerMs = m_clock.nowMs();
    if (!m_waiting)
        return;
    if (m_waiting->kind == Step::Kind::Command) {
        const std::string& c = m_waiting->text;
        if (answer.ok() && c.starts_with("AT+CMGF=") && c.size() > 8)
            m_format = c[8] == '0' ? 0 : 1;
        if (answer.echoed && m_echoOff) {
            m_echoOff = false;
            m_echoAsked = false;
            m_timer.stop();
            Step s = std::move(*m_waiting);
            m_waiting.reset();
            if (s.onAnswer)
                s.onAnswer(answer);
            m_host.echoCameBack();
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
        m_timer.stop();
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

void Dialogue::deadline() {
    Step s = std::move(*m_waiting);
    m_waiting.reset();
    if (s.kind != Step::Kind::Pause) {
        // Bytes the port still holds at an answer's deadline were never taken: a port that stops
        // taking bytes (a wedged adapter) is lost here, as one that refuses them is at once.
        if (m_host.portHoldsBytes()) {
            m_host.portGone();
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
