#pragma once
#include "shared/Clock.h"
#include "sms/modem/AtAnswer.h"
#include "sms/modem/ModemReader.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace mis::sms {

// The dialogue engine of the modem link: a queue of steps, each writing, pausing or awaiting one
// answer, with one deadline at a time on the link's timer. A step's decision puts the steps that
// come next in front of the rest. Every dialogue started or aborted bumps the generation, so that
// the steps of one ended under a running loop stop there. It knows nothing of sends, stores or
// readiness: those are the jobs, which build the steps.
class Dialogue {
  public:
    // One step of a dialogue.
    struct Step {
        enum class Kind {
            Command,     // write an AT command and wait for its final result
            Escape,      // write ESC and wait a little for an answer, which may not come
            Pause,       // a prescribed pause
            CmgsLine,    // write "AT+CMGS=<n>" LF; what answers it is kept for AwaitPrompt
            AwaitPrompt, // wait for the "> " prompt (or the refusal) of the CmgsLine
            Pdu,         // write the PDU and Ctrl-Z, wait for "+CMGS:" and the final result
            Call,        // decide what comes next
        };
        Kind kind = Kind::Call;
        std::string text;
        qint64 ms = 0;          // limit of a wait, length of a pause (as shipped: the engine scales)
        bool resync = false;    // the "AT+CMGF?" that finds where the modem's answers stand
        bool storeRead = false; // AT+CMGR or AT+CMGL: the reports before its answer are read messages
        bool retried = false;   // a command given again after its answer went missing
        // CmgsLine, Pdu: runs just before the bytes are written. false (Pdu only): they are not,
        // ESC cancels the prompt instead.
        std::function<bool()> beforeWrite;
        std::function<void(const std::optional<AtAnswer>&)> onAnswer;
        std::function<void()> call;
    };
    using Steps = std::deque<Step>;
    // How a dialogue ends when the port or the modem went away in the middle.
    enum class Abort { PortGone, Silent };

    // What the engine asks of the link.
    class Host {
      public:
        virtual ~Host() = default;
        // Hands bytes to the port; false: the port is gone (the link has dealt with it).
        virtual bool write(const std::string& bytes) = 0;
        // The port still holds bytes it was given: at an answer's deadline, it stopped taking them.
        virtual bool portHoldsBytes() const = 0;
        virtual void portGone() = 0;
        // The modem echoes again after it had stopped: it restarted (V.250 6.2.4: E1 is the
        // default), though it may not have said so.
        virtual void echoCameBack() = 0;
    };

    // pauseScale scales the prescribed pauses, waitScale the limits of the answers awaited.
    Dialogue(Host& host, ModemReader& reader, ClockTimer& timer, Clock& clock, double pauseScale,
             double waitScale);

    // Runs steps in place of any dialogue in hand; onAbort hears how it ended if it is cut short.
    void start(Steps steps, std::function<void(Abort)> onAbort);
    // Puts steps in front of the rest of the dialogue in hand (what a step decides comes next).
    void insertNext(Steps steps);
    // Empties the dialogue in hand and tells its owner why.
    void abort(Abort why);
    // The dialogue has ended normally: nobody is told of an abort any more.
    void finished() { m_onAbort = {}; }

    // The "> " prompt of the CmgsLine, and a final result: the answer the dialogue may await.
    void promptCame();
    void answerCame(const AtAnswer& answer);
    // The link's timer came while a step is awaited: its deadline or the end of its pause.
    bool waiting() const { return m_waiting.has_value(); }
    void deadline();

    // A port opened again: nothing is owed by the modem, and it counts as just heard.
    void portOpened();
    // A start-up dialogue begins: the modem's echo is not known.
    void forgetEcho() { m_echoAsked = m_echoOff = false; }

    // The reports coming now are messages read from the store (AT+CMGR, AT+CMGL in hand).
    bool awaitsStoreRead() const { return m_waiting && m_waiting->storeRead; }
    // The answer of a PDU is awaited: a "+CMGS:" now is its own.
    bool awaitsResult() const { return m_waiting && m_waiting->kind == Step::Kind::Pdu; }
    // The "> " prompt of the line in hand has come.
    bool prompted() const { return m_prompted; }
    // 0 PDU, 1 text: the last format the modem took (a restarted modem forgot it: 0).
    int format() const { return m_format; }
    void setFormat(int format) { m_format = format; }
    qint64 lastAnswerMs() const { return m_lastAnswerMs; }

    static Step command(std::string text, qint64 limitMs,
                        std::function<void(const std::optional<AtAnswer>&)> then = {});
    static Step pause(qint64 ms);
    static Step call(std::function<void()> fn);
    // ESC: ends PDU entry without sending (3GPP TS 27.005 3.5.1), or is nothing.
    static Step escape();

  private:
    void runSteps();
    Step resyncStep(int attempt);
    qint64 timerMs(const Step& s) const;

    Host& m_host;
    ModemReader& m_reader;
    ClockTimer& m_timer;
    Clock& m_clock;
    const double m_pauseScale;
    const double m_waitScale;

    Steps m_steps;
    std::optional<Step> m_waiting; // the step whose answer or pause end is awaited
    std::function<void(Abort)> m_onAbort;
    quint64 m_generation = 0;             // counts dialogues started and aborted: a step of an old one stops
    std::optional<AtAnswer> m_cmgsAnswer; // what answered the CmgsLine before the prompt wait
    bool m_prompted = false;              // the prompt of the CmgsLine has come
    bool m_uncertain = false; // an answer did not come in time: the next command resynchronises first
    int m_format = 1;
    bool m_echoAsked = false; // ATE0 was answered OK since the last start-up
    bool m_echoOff = false;   // and an answer without echo followed: an echo now means a reset
    qint64 m_lastAnswerMs = 0; // when the modem last answered
};

} // namespace mis::sms
