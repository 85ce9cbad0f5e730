#pragma once
// The SMS service in the test's own process: TSMS over the in-memory store, a clock the test
// moves, and the modem simulator at the far end of a simulated serial port. A minute of the
// service's life takes milliseconds.
#include "shared/Gbk.h"
#include "sms/TSMS.h"
#include "sms/support/FakeSmsStore.h"
#include "support/CoreApp.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"
#include "support/modem/SimulatedModemPort.h"
#include "support/modem/SimulatorLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace mis::test {

class InProcessService : public testing::Test {
  protected:
    static void SetUpTestSuite() { coreApp(); }

    static std::string G(const std::string& utf8) { return utf8ToGbk(utf8); }
    static std::string U(const std::string& gbk) { return gbkToUtf8(gbk); }

    // The modem transport on "COM7" with the usual service centre.
    void configureModem() {
        m_store.setConfig(sms::SmsConfig{G("短信猫"), "13800100500", "COM7", "", "", ""});
    }

    // A service (again, as after a restart) over the same store, journal and spool.
    void start() {
        m_sms.reset();
        auto port = std::make_unique<SimulatedModemPort>(m_dir.file("modem.log"), &m_clock);
        m_port = port.get();
        if (m_beforeStart)
            m_beforeStart(*m_port);
        sms::ServiceOptions options = m_options;
        options.spoolPath = m_dir.file("RecvSMS.spool");
        options.journalPath = m_dir.file("SendSMS.journal");
        m_sms = std::make_unique<sms::TSMS>(m_storeInUse ? *m_storeInUse : m_store, m_clock, m_timings,
                                            options, std::move(port));
        m_sms->ServiceStart();
    }
    // Until the first pass has run (the configuration and the modem are there by then).
    void startAndSettle() {
        start();
        m_clock.advance(m_timings.firstPassMs + 100);
    }

    bool advanceUntil(const std::function<bool()>& cond, qint64 limitMs) {
        return m_clock.advanceUntil(cond, limitMs);
    }
    bool rowDone(long long id) const { return m_store.row(id).sendtime.has_value(); }
    std::string result(long long id) const { return U(m_store.row(id).sendresult.value_or("")); }

    // What the simulator logged under event ("sent", "refused"): the texts, in order.
    std::vector<std::string> modemLog(const char* event = "sent") const {
        std::vector<std::string> out;
        for (const SimulatedMessage& m : simulatorLog(m_dir.file("modem.log"), event))
            out.push_back(m.text);
        return out;
    }
    // The same, with the number and the concatenation header of each message or part.
    using Sent = SimulatedMessage;
    std::vector<Sent> modemSent(const char* event = "sent") const {
        return simulatorLog(m_dir.file("modem.log"), event);
    }
    // Warnings (UTF-8) that contain part.
    size_t warningsWith(const std::string& part) const {
        const auto texts = m_store.warningTexts();
        return static_cast<size_t>(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
            return t.find(part) != std::string::npos;
        }));
    }
    std::string control(const std::string& line) { return m_port->control(line); }

    TempDir m_dir;
    VirtualClock m_clock;
    FakeSmsStore m_store;
    sms::SmsStore* m_storeInUse = nullptr; // another store than m_store (the real one)
    sms::ServiceTimings m_timings;         // shipped
    sms::ServiceOptions m_options;         // the files are the test folder's
    std::function<void(SimulatedModemPort&)> m_beforeStart;
    SimulatedModemPort* m_port = nullptr;
    std::unique_ptr<sms::TSMS> m_sms;
};

} // namespace mis::test
