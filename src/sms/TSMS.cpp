#include "sms/TSMS.h"

#include "platform/EventLog.h"
#include "platform/StopSignal.h"
#include "shared/Gbk.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <cstdio>

namespace mis::sms {
namespace {

// Event-log sources: the service's own entries, and failures reported on its behalf.
constexpr const char* kLogSource = "SMS";
constexpr const char* kFailureSource = "TorvanixSMS";

const std::string& gbk(const char* utf8, std::string& cache) {
    if (cache.empty())
        cache = utf8ToGbk(utf8);
    return cache;
}

const std::string& modemType() {
    static std::string s;
    return gbk("短信猫", s);
}
const std::string& levelNormal() {
    static std::string s;
    return gbk("一般", s);
}
const std::string& sentOk() {
    static std::string s;
    return gbk("发送成功", s);
}
const std::string& sentFailed() {
    static std::string s;
    return gbk("发送失败", s);
}

} // namespace

TSMS::TSMS(db::ConnectionParams params, ServiceTimings timings, ServiceOptions options)
    : m_timings(timings), MyConn(std::move(params)), m_store(MyConn),
      m_http(timings.httpConnectMs, timings.httpTotalMs), m_query(MyConn, m_store),
      m_spool(options.spoolPath.empty() ? ServiceOptions::fromEnvironment().spoolPath : options.spoolPath),
      m_maxParts(options.maxParts) {
    m_http.setAbort([] { return platform::StopSignal::requested(); });
    MyConn.setOnReconnected(
        [this] { WriteWarning(utf8ToGbk("[Vesparin] 数据库连接已恢复。"), levelNormal()); });

    QObject::connect(&Timer1, &QTimer::timeout, [this] { Timer1Timer(); });
    QObject::connect(&Timer_Send, &QTimer::timeout, [this] { Timer_SendTimer(); });
    QObject::connect(&timData, &QTimer::timeout, [this] { timDataTimer(); });
    QObject::connect(&DealdataTimer, &QTimer::timeout, [this] { DealdataTimerTimer(); });

    SMSPort.setBaudRate(QSerialPort::Baud9600);
    SMSPort.setDataBits(QSerialPort::Data8);
    SMSPort.setParity(QSerialPort::NoParity);
    SMSPort.setStopBits(QSerialPort::OneStop);
    SMSPort.setFlowControl(QSerialPort::NoFlowControl);
    QObject::connect(&SMSPort, &QSerialPort::readyRead, [this] { SMSPortRxChar(); });
    // A device that has gone (unplugged, or the far end of a terminal closed) fails its reads.
    QObject::connect(&SMSPort, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) {
        if ((e == QSerialPort::ResourceError || e == QSerialPort::ReadError) && SMSPort.isOpen() &&
            !m_portGone)
            linkLost(m_commPort.port + utf8ToGbk("：端口已断开"));
    });
    QObject::connect(&Timer_Link, &QTimer::timeout, [this] { Timer_LinkTimer(); });
    Timer_Link.setInterval(m_timings.linkRetryMs);

    // Timer1, timData and DealdataTimer count from the module's creation; Timer_Send from
    // ServiceStart.
    Timer1.setInterval(m_timings.configLoadMs);
    Timer_Send.setInterval(m_timings.firstPassMs);
    timData.setInterval(m_timings.dataMs);
    DealdataTimer.setInterval(m_timings.dealMs);
    Timer1.start();
    timData.start();
    DealdataTimer.start();

    // What an earlier run received and did not store comes first.
    replaySpool();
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
    guard("ServiceStop",
          [this] { WriteWarning(utf8ToGbk("[Vesparin] 短信服务器停止提供服务。"), levelNormal()); });
    m_running = false;
    Timer_Send.stop();
}

void TSMS::ServiceDestroy() {
    // Complete reports still in the receive buffer are kept for the next start, with whatever
    // else is not stored yet. No dialogue runs any more: nothing in the buffer is an answer
    // that one still waits for.
    if (SMSPort.isOpen())
        SMSPortRxChar();
    for (int i = 0; i < 10000; ++i) {
        RecvBuffer::FrameResult framed = RecvBuffer.frameReport();
        if (!framed.item && framed.warning.empty())
            break;
        if (framed.item)
            spoolReport(*framed.item);
    }
    RecvList.clear();
    m_ready.clear();
}

void TSMS::Timer1Timer() {
    Timer1.stop();
    try {
        std::optional<SmsConfig> row = m_store.loadConfig();
        m_config = row.value_or(SmsConfig{});
        m_commPort.port = m_config.CommPort;
        m_commPort.center = m_config.SMSCenter;
        m_configLoaded = true;
        m_lastFailure.erase("Timer1Timer");
    } catch (const std::exception& e) {
        // Without a configuration every message would go to an empty gateway address and be
        // marked failed; try again later, and send nothing until then.
        reportFailure("Timer1Timer", e.what());
        Timer1.start(m_timings.configLoadMs);
        return;
    }
    if (m_config.SMSType == modemType())
        guard("OpenModemPort", [this] { OpenModemPort(); });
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
    const bool modem = m_config.SMSType == modemType();
    if (modem && (m_linkLost || m_inDialogue))
        return;
    guard("Timer_SendTimer", [this, modem] {
        const db::ResultSet rows = m_store.dueRows(nowText());
        for (size_t i = 0; i < rows.rowCount(); ++i) {
            // A stop ends the pass after the row in hand; the rest stay due for the next start.
            if ((modem && m_linkLost) || !m_running || platform::StopSignal::requested())
                break;
            SendOK = false;
            if (modem) {
                SendByModem(rows.text(i, "DESTMOBILE"), m_config.SMSCenter, rows.text(i, "MSG"));
                m_store.storeSendResult(MessageStore::rowId(rows, i), nowText(),
                                        SendOK ? sentOk() : sentFailed());
            } else {
                SendByHttp(rows, i);
            }
            plainSleep(m_timings.rowPauseMs);
        }
    });
}

void TSMS::SendByHttp(const db::ResultSet& rows, size_t row) {
    const std::string body = HttpGateway::formBody(m_config.loginname, m_config.password,
                                                   rows.text(row, "destmobile"), rows.text(row, "msg"));
    bool accepted = false;
    // Every attempt counts, answered or not; no pause between them.
    for (int attempt = 0; attempt < 3 && !accepted && !platform::StopSignal::requested(); ++attempt)
        accepted = HttpGateway::accepted(m_http.post(m_config.url, body));
    // A stop cut the transfer short before the gateway had its say: the row stays due.
    if (!accepted && platform::StopSignal::requested())
        return;
    m_store.storeSendResult(MessageStore::rowId(rows, row), nowText(), accepted ? sentOk() : sentFailed());
}

void TSMS::WriteWarning(const std::string& message, const std::string& level) {
    platform::systemEventLog().information(kLogSource, gbkToUtf8(message));
    m_store.insertWarning(level, message, nowText());
}

void TSMS::processEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TSMS::plainSleep(int ms) {
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

void TSMS::guard(const char* handler, const std::function<void()>& body) {
    try {
        body();
        m_lastFailure.erase(handler);
    } catch (const std::exception& e) {
        reportFailure(handler, e.what());
    }
}

void TSMS::reportFailure(const char* handler, const std::string& what) {
    // A database that stays away would otherwise fill the log with one entry per pass.
    std::string& last = m_lastFailure[handler];
    if (last == what)
        return;
    last = what;
    const std::string text = std::string(handler) + ": " + gbkToUtf8(what);
    platform::systemEventLog().error(kFailureSource, text);
    std::fprintf(stderr, "%s: %s\n", kFailureSource, text.c_str());
}

std::string TSMS::nowText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

} // namespace mis::sms
