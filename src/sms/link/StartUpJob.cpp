// Start-up and readiness: the start-up commands (after opening, recovery and a restart of the
// modem), and whether the SIM and the network let a message go.
#include "sms/link/LinkConstants.h"
#include "sms/link/ModemLink.h"
#include "sms/modem/AtError.h"
#include "sms/modem/NetworkAnswers.h"

namespace mis::sms {
using namespace linkdetail;

ModemLink::Steps ModemLink::startUpSteps(std::function<void(bool)> done) {
    auto answered = std::make_shared<bool>(false);
    auto note = [answered](const std::optional<AtAnswer>& a) {
        if (a && a->ok())
            *answered = true;
    };
    m_echoAsked = m_echoOff = false;
    Steps steps;
    // An earlier run may have left the modem taking a PDU, where every command would be part of
    // the message (3GPP TS 27.005 3.5.1).
    Step esc = escape();
    esc.onAnswer = note;
    steps.push_back(esc);
    for (std::string_view c : at::kInitCommands) {
        steps.push_back(c.starts_with("AT+CNMI") ? routingCommand(at::kStoreRouting, note)
                                                 : startUpCommand(std::string(c), note));
        steps.push_back(pause(kCommandPauseMs));
    }
    if (!m_commPort.center.empty())
        steps.push_back(startUpCommand(at::centreCommand(m_commPort.center), note));
    steps.push_back(call([this, answered, done = std::move(done)] {
        m_reinit = false;
        done(*answered);
        if (m_state == State::Lost || m_state == State::Closed)
            return;
        // What waits in the store (stored while the service was away or the modem was reset)
        // is read now.
        m_listStore = true;
        if (!*answered) {
            // Taken as it is; the idle watchdog finds out whether it comes to life.
            becomeReady();
            return;
        }
        // Whether it can send: a SIM that wants its PIN or a modem off the network answers the
        // start-up commands all the same.
        Steps check;
        appendReadinessCheck(check,
                             [this](std::optional<std::string> reason) { settleReadiness(reason, false); });
        insertNext(std::move(check));
    }));
    return steps;
}

void ModemLink::startUpAgain() {
    // The start-up dialogue ends by listing the store.
    startDialogue(State::Busy, startUpSteps([this](bool answered) {
                      if (answered)
                          m_log.normal(m_commPort.port + G("：初始化成功"));
                      else
                          m_log.severe(m_commPort.port + G("：初始化失败"));
                  }),
                  [this](Abort why) { lostInDialogue(why); });
}

void ModemLink::appendReadinessCheck(Steps& steps, std::function<void(std::optional<std::string>)> done) {
    auto reason = std::make_shared<std::optional<std::string>>();
    // 3GPP TS 27.007 8.3: anything but READY means the SIM waits for a password (or is missing).
    steps.push_back(command("AT+CPIN?", kAnswerLimitMs, [reason](const std::optional<AtAnswer>& a) {
        if (!a)
            return;
        if (!a->ok()) {
            const AtError e = AtError::of(*a);
            if (e.scope == AtError::Scope::Modem)
                *reason = e.text;
            return; // a plain ERROR: the modem does not say
        }
        const std::string line = a->infoLine("+CPIN:");
        if (const std::optional<std::string> code = ParseCpin(line); code && !SimReady(*code))
            *reason = G("SIM卡未就绪：") + line + G("（需要输入密码）");
    }));
    // 27.007 7.2: registered at home or roaming.
    steps.push_back(command("AT+CREG?", kAnswerLimitMs, [this, reason](const std::optional<AtAnswer>& a) {
        if (reason->has_value() || !a || !a->ok())
            return;
        const std::string line = a->infoLine("+CREG:");
        if (line.empty())
            return;
        const std::optional<int> stat = ParseCreg(line);
        // The operator sees why a modem waits.
        if (stat)
            m_signal.registration = stat;
        if (stat && Registered(*stat))
            return;
        const char* meaning = "未注册";
        switch (stat.value_or(-1)) {
        case 0: meaning = "未注册，未在搜索网络"; break;
        case 2: meaning = "未注册，正在搜索网络"; break;
        case 3: meaning = "网络拒绝注册"; break;
        case 4: meaning = "注册状态未知"; break;
        default: break;
        }
        *reason = G("未注册到网络：") + line + G("（") + G(meaning) + G("）");
    }));
    steps.push_back(call([reason, done = std::move(done)] { done(*reason); }));
}

void ModemLink::settleReadiness(std::optional<std::string> reason, bool bySend) {
    if (reason) {
        // One warning while the reason lasts; another only when it changes.
        if (!m_notReady || *m_notReady != *reason)
            m_log.severe(m_commPort.port + G("：短信猫暂不能发送短信，短信保留待发：") + *reason);
        m_notReady = reason;
        m_notReadyBySend = bySend;
        m_holdSends = true;
    } else {
        // A refusal of the network is over only once a message gets through.
        if (!m_notReadyBySend)
            canSendAgain();
        m_holdSends = false;
    }
    becomeReady();
}

void ModemLink::canSendAgain() {
    if (!m_notReady)
        return;
    m_notReady.reset();
    m_log.normal(m_commPort.port + G("：短信猫已可发送短信"));
}

void ModemLink::checkReadiness() {
    // The start-up settings again (a SIM that was not ready refused them), then the check.
    Steps steps;
    for (std::string_view c : at::kInitCommands) {
        // A SIM that was not ready refused the routing too: it is asked for again.
        steps.push_back(c.starts_with("AT+CNMI") ? routingCommand(at::kStoreRouting, {})
                                                 : command(std::string(c), kAnswerLimitMs));
        steps.push_back(pause(kCommandPauseMs));
    }
    if (!m_commPort.center.empty())
        steps.push_back(command(at::centreCommand(m_commPort.center), kAnswerLimitMs));
    appendReadinessCheck(steps, [this](std::optional<std::string> reason) {
        // Nothing the check can see after a refusal of the network: the next message tries
        // again, and only its success ends the warning.
        settleReadiness(reason, reason ? false : m_notReadyBySend);
    });
    startDialogue(State::Busy, std::move(steps), [this](Abort why) { lostInDialogue(why); });
}

ModemLink::Step ModemLink::routingCommand(std::string_view routing,
                                          std::function<void(const std::optional<AtAnswer>&)> note) {
    return startUpCommand(std::string(routing), [this, routing, note](const std::optional<AtAnswer>& a) {
        if (note)
            note(a);
        if (!a)
            return;
        if (a->ok()) {
            m_routing = routing;
            m_pollStore = false;
            return;
        }
        if (routing == at::kStoreRouting) {
            // No store routing: messages come on the line, as from modems that know no other.
            insertNext({routingCommand(at::kLineRouting, note)});
            return;
        }
        // Refused too: new messages stay in the modem's store and no report says so.
        if (!m_pollStore)
            m_log.severe(m_commPort.port + G("：短信猫拒绝") + std::string(routing) + G("（") + a->finalLine +
                         G("），新短信不会自动送达；改为每") + std::to_string(kStorePollMs / 1000) +
                         G("秒读取一次短信猫存储的短信"));
        m_pollStore = true;
    });
}

ModemLink::Step ModemLink::startUpCommand(std::string text,
                                          std::function<void(const std::optional<AtAnswer>&)> then) {
    // A modem that kept the ESC in its command line takes the next line for garbage and may
    // answer it ERROR: a refused start-up command is given once more, so that none is skipped
    // (a missing answer is given again by the engine).
    auto refused = std::make_shared<bool>(false);
    const std::string again = text;
    return command(std::move(text), kAnswerLimitMs,
                   [this, again, then, refused](const std::optional<AtAnswer>& a) {
                       if (a && !a->ok() && !*refused) {
                           *refused = true;
                           Step retry = command(again, kAnswerLimitMs, then);
                           retry.retried = true;
                           insertNext({std::move(retry)});
                           return;
                       }
                       if (then)
                           then(a);
                   });
}

} // namespace mis::sms
