#include "sms/link/StartUpJob.h"

#include "sms/link/LinkConstants.h"
#include "sms/link/SignalPollJob.h"
#include "sms/link/StoreReadJob.h"
#include "sms/modem/AtError.h"
#include "sms/modem/NetworkAnswers.h"

#include <memory>

namespace mis::sms {
using namespace linkdetail;

JobHost::Steps StartUpJob::steps(std::function<void(bool)> done) {
    auto answered = std::make_shared<bool>(false);
    auto note = [answered](const std::optional<AtAnswer>& a) {
        if (a && a->ok())
            *answered = true;
    };
    m_host.dialogue().forgetEcho();
    Steps steps;
    // An earlier run may have left the modem taking a PDU, where every command would be part of
    // the message (3GPP TS 27.005 3.5.1).
    Dialogue::Step esc = Dialogue::escape();
    esc.onAnswer = note;
    steps.push_back(esc);
    for (std::string_view c : at::kInitCommands) {
        steps.push_back(c.starts_with("AT+CNMI") ? routingCommand(at::kStoreRouting, note)
                                                 : command(std::string(c), note));
        steps.push_back(Dialogue::pause(kCommandPauseMs));
    }
    const std::string& center = m_host.commPort().center;
    if (!center.empty())
        steps.push_back(command(at::centreCommand(center), note));
    steps.push_back(Dialogue::call([this, answered, done = std::move(done)] {
        m_reinit = false;
        done(*answered);
        if (m_host.down())
            return;
        // What waits in the store (stored while the service was away or the modem was reset)
        // is read now.
        m_store.listAll();
        if (!*answered) {
            // Taken as it is; the idle watchdog finds out whether it comes to life.
            m_host.becomeReady();
            return;
        }
        // Whether it can send: a SIM that wants its PIN or a modem off the network answers the
        // start-up commands all the same.
        Steps check;
        appendReadinessCheck(check, [this](std::optional<std::string> reason) { settleReadiness(reason, false); });
        m_host.dialogue().insertNext(std::move(check));
    }));
    return steps;
}

bool StartUpJob::restarted() {
    const bool news = !m_reinit;
    m_reinit = true;
    return news;
}

void StartUpJob::runAgain() {
    // The start-up dialogue ends by listing the store.
    m_host.runJob(steps([this](bool answered) {
        const std::string& port = m_host.commPort().port;
        if (answered)
            m_host.log().normal(port + G("：初始化成功"));
        else
            m_host.log().severe(port + G("：初始化失败"));
    }));
}

void StartUpJob::appendReadinessCheck(Steps& steps, std::function<void(std::optional<std::string>)> done) {
    auto reason = std::make_shared<std::optional<std::string>>();
    // 3GPP TS 27.007 8.3: anything but READY means the SIM waits for a password (or is missing).
    steps.push_back(Dialogue::command("AT+CPIN?", kAnswerLimitMs, [reason](const std::optional<AtAnswer>& a) {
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
    steps.push_back(Dialogue::command("AT+CREG?", kAnswerLimitMs, [this, reason](const std::optional<AtAnswer>& a) {
        if (reason->has_value() || !a || !a->ok())
            return;
        const std::string line = a->infoLine("+CREG:");
        if (line.empty())
            return;
        const std::optional<int> stat = ParseCreg(line);
        // The operator sees why a modem waits.
        if (stat)
            m_signal.noteRegistration(*stat);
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
    steps.push_back(Dialogue::call([reason, done = std::move(done)] { done(*reason); }));
}

void StartUpJob::settleReadiness(std::optional<std::string> reason, bool bySend) {
    if (reason) {
        // One warning while the reason lasts; another only when it changes.
        if (!m_notReady || *m_notReady != *reason)
            m_host.log().severe(m_host.commPort().port + G("：短信猫暂不能发送短信，短信保留待发：") + *reason);
        m_notReady = reason;
        m_notReadyBySend = bySend;
        m_holdSends = true;
    } else {
        // A refusal of the network is over only once a message gets through.
        if (!m_notReadyBySend)
            canSendAgain();
        m_holdSends = false;
    }
    m_host.becomeReady();
}

void StartUpJob::canSendAgain() {
    if (!m_notReady)
        return;
    m_notReady.reset();
    m_host.log().normal(m_host.commPort().port + G("：短信猫已可发送短信"));
}

void StartUpJob::checkReadiness() {
    // The start-up settings again (a SIM that was not ready refused them), then the check.
    Steps steps;
    for (std::string_view c : at::kInitCommands) {
        // A SIM that was not ready refused the routing too: it is asked for again.
        steps.push_back(c.starts_with("AT+CNMI") ? routingCommand(at::kStoreRouting, {})
                                                 : Dialogue::command(std::string(c), kAnswerLimitMs));
        steps.push_back(Dialogue::pause(kCommandPauseMs));
    }
    const std::string& center = m_host.commPort().center;
    if (!center.empty())
        steps.push_back(Dialogue::command(at::centreCommand(center), kAnswerLimitMs));
    appendReadinessCheck(steps, [this](std::optional<std::string> reason) {
        // Nothing the check can see after a refusal of the network: the next message tries
        // again, and only its success ends the warning.
        settleReadiness(reason, reason ? false : m_notReadyBySend);
    });
    m_host.runJob(std::move(steps));
}

Dialogue::Step StartUpJob::routingCommand(std::string_view routing,
                                          std::function<void(const std::optional<AtAnswer>&)> note) {
    return command(std::string(routing), [this, routing, note](const std::optional<AtAnswer>& a) {
        if (note)
            note(a);
        if (!a)
            return;
        if (a->ok()) {
            m_routing = routing;
            m_store.setPolled(false);
            return;
        }
        if (routing == at::kStoreRouting) {
            // No store routing: messages come on the line, as from modems that know no other.
            m_host.dialogue().insertNext({routingCommand(at::kLineRouting, note)});
            return;
        }
        // Refused too: new messages stay in the modem's store and no report says so.
        if (!m_store.setPolled(true))
            m_host.log().severe(m_host.commPort().port + G("：短信猫拒绝") + std::string(routing) + G("（") +
                                a->finalLine + G("），新短信不会自动送达；改为每") +
                                std::to_string(kStorePollMs / 1000) + G("秒读取一次短信猫存储的短信"));
    });
}

Dialogue::Step StartUpJob::command(std::string text, std::function<void(const std::optional<AtAnswer>&)> then) {
    // A modem that kept the ESC in its command line takes the next line for garbage and may
    // answer it ERROR: a refused start-up command is given once more, so that none is skipped
    // (a missing answer is given again by the engine).
    auto refused = std::make_shared<bool>(false);
    const std::string again = text;
    return Dialogue::command(std::move(text), kAnswerLimitMs,
                             [this, again, then, refused](const std::optional<AtAnswer>& a) {
                                 if (a && !a->ok() && !*refused) {
                                     *refused = true;
                                     Dialogue::Step retry = Dialogue::command(again, kAnswerLimitMs, then);
                                     retry.retried = true;
                                     m_host.dialogue().insertNext({std::move(retry)});
                                     return;
                                 }
                                 if (then)
                                     then(a);
                             });
}

} // namespace mis::sms
