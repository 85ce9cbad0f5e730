#pragma once
#include "sms/link/JobHost.h"
#include "sms/modem/AtCommands.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mis::sms {

class SignalPollJob;
class StoreReadJob;

// The start-up dialogue (after opening, recovery and a restart of the modem), and whether the
// SIM and the network let a message go (the readiness of a modem that answers).
class StartUpJob {
  public:
    using Steps = JobHost::Steps;

    StartUpJob(JobHost& host, StoreReadJob& store, SignalPollJob& signal)
        : m_host(host), m_store(store), m_signal(signal) {}

    // The start-up dialogue: ESC, every start-up command, the service centre, then the readiness
    // check; it ends by having the store listed. done(answered): the modem answered at least one
    // of them. The caller runs it (opening and recovery judge it their own way).
    Steps steps(std::function<void(bool)> done);
    // A restart of the modem was seen: the dialogue again. Returns whether it is news.
    bool restarted();
    bool restartPending() const { return m_reinit; }
    // The start-up dialogue again, for a modem that restarted.
    void runAgain();

    // The check of a modem that could not send: the start-up settings again, then readiness.
    void checkReadiness();
    // Asks the SIM (AT+CPIN?) and the network (AT+CREG?) whether a message can go; done(reason)
    // with the reason (GBK) when it cannot.
    void appendReadinessCheck(Steps& steps, std::function<void(std::optional<std::string>)> done);
    // Ready, or NotReady for reason (bySend: a refusal of a send, which no check can see end);
    // the job ends there.
    void settleReadiness(std::optional<std::string> reason, bool bySend);
    // A message got through: a refusal of the network is over.
    void canSendAgain();
    // The link rests NotReady rather than Ready.
    bool holdsSends() const { return m_holdSends; }
    // Why the modem cannot send (GBK), while it cannot.
    bool cannotSend() const { return m_notReady.has_value(); }

    // The AT+CNMI the modem last took, given again with every format switch.
    std::string_view routing() const { return m_routing; }

  private:
    // A command of the start-up dialogue: given once more when the modem refuses it.
    Dialogue::Step command(std::string text, std::function<void(const std::optional<AtAnswer>&)> then);
    // The routing of new messages (AT+CNMI): to the store, else to the line, else the store is
    // polled; note sees every answer.
    Dialogue::Step routingCommand(std::string_view routing, std::function<void(const std::optional<AtAnswer>&)> note);

    JobHost& m_host;
    StoreReadJob& m_store;
    SignalPollJob& m_signal;
    bool m_reinit = false; // the modem restarted: the start-up dialogue again
    std::optional<std::string> m_notReady;
    bool m_notReadyBySend = false;
    bool m_holdSends = false;
    std::string_view m_routing = at::kStoreRouting;
};

} // namespace mis::sms
