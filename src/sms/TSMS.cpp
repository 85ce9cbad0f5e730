#include "sms/TSMS.h"

#include "platform/StopSignal.h"
#include "shared/Gbk.h"

#include <QThread>

namespace mis::sms {
namespace {

std::string G(const char* utf8) {
    return utf8ToGbk(utf8);
}

void plainSleep(int ms) {
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

} // namespace

TSMS::TSMS(db::ConnectionParams params, ServiceTimings timings, ServiceOptions options,
           std::unique_ptr<platform::SerialPort> port)
    : m_timings(timings), MyConn(std::move(params)), m_store(MyConn), m_query(MyConn, m_store),
      m_log([this](const std::string& level, const std::string& message, const std::string& time) {
          m_store.insertWarning(level, message, time);
      }),
      m_link(m_log, m_timings, options.maxParts, std::move(port)),
      m_inbound(m_log, MyConn, m_store, m_query,
                options.spoolPath.empty() ? ServiceOptions::fromEnvironment().spoolPath : options.spoolPath,
                m_timings.dealMs),
      m_httpTransport(m_config, timings.httpConnectMs, timings.httpTotalMs),
      m_modemTransport(m_config, m_link) {
    MyConn.setOnReconnected([this] { m_log.normal(G("[Vesparin] 数据库连接已恢复。")); });
    m_link.setReportHandler([this](const RecvItem& item) { m_inbound.spoolReport(item); });

    QObject::connect(&Timer1, &QTimer::timeout, [this] { Timer1Timer(); });
    QObject::connect(&Timer_Send, &QTimer::timeout, [this] { Timer_SendTimer(); });
    // Timer1 counts from the module's creation (as the framer and the inbound queue do);
    // Timer_Send from ServiceStart.
    Timer1.setInterval(m_timings.configLoadMs);
    Timer_Send.setInterval(m_timings.firstPassMs);
    Timer1.start();
}

TSMS::~TSMS() {
    ServiceDestroy();
}

void TSMS::ServiceStart() {
    m_running = true;
    Timer_Send.start();
}

void TSMS::ServiceStop() {
    // Runs on the module's own thread (the stop request arrives as an event), so the warning
    // never shares the connection with a statement in progress.
    m_log.guard("ServiceStop", [this] { m_log.normal(G("[Vesparin] 短信服务器停止提供服务。")); });
    m_running = false;
    Timer_Send.stop();
}

void TSMS::ServiceDestroy() {
    // Complete reports still in the receive buffer are kept for the next start, with whatever
    // else is not stored yet.
    m_link.frameRemaining();
    m_inbound.discard();
}

bool TSMS::modemSelected() const {
    static const std::string modem = G("短信猫");
    return m_config.SMSType == modem;
}

void TSMS::Timer1Timer() {
    Timer1.stop();
    try {
        std::optional<SmsConfig> row = m_store.loadConfig();
        m_config = row.value_or(SmsConfig{});
        m_configLoaded = true;
        m_log.succeeded("Timer1Timer");
    } catch (const std::exception& e) {
        // Without a configuration every message would go to an empty gateway address and be
        // marked failed; try again later, and send nothing until then.
        m_log.reportFailure("Timer1Timer", e.what());
        Timer1.start(m_timings.configLoadMs);
        return;
    }
    if (modemSelected())
        m_log.guard("OpenModemPort", [this] {
            m_link.OpenModemPort({m_config.CommPort, m_config.SMSCenter});
        });
}

void TSMS::Timer_SendTimer() {
    Timer_Send.stop();
    Timer_Send.setInterval(m_timings.passMs);
    struct Rearm {
        QTimer& timer;
        ~Rearm() { timer.start(); }
    } rearm{Timer_Send};
    if (!m_running || !m_configLoaded || platform::StopSignal::requested())
        return;
    // While the modem is away every row stays due; a pass that a dialogue's wait let in waits
    // for the next tick.
    Transport& transport = modemSelected() ? static_cast<Transport&>(m_modemTransport) : m_httpTransport;
    if (!transport.ready())
        return;
    m_log.guard("Timer_SendTimer", [this, &transport] {
        const db::ResultSet rows = m_store.dueRows(ServiceLog::nowText());
        for (size_t i = 0; i < rows.rowCount(); ++i) {
            // A stop ends the pass after the row in hand; the rest stay due for the next start.
            if (!transport.ready() || !m_running || platform::StopSignal::requested())
                break;
            static const std::string sentOk = G("发送成功");
            static const std::string sentFailed = G("发送失败");
            const Transport::Outcome outcome =
                transport.send(rows.text(i, "DESTMOBILE"), rows.text(i, "MSG"));
            if (outcome != Transport::Outcome::Undecided)
                m_store.storeSendResult(MessageStore::rowId(rows, i), ServiceLog::nowText(),
                                        outcome == Transport::Outcome::Sent ? sentOk : sentFailed);
            plainSleep(m_timings.rowPauseMs);
        }
    });
}

} // namespace mis::sms
