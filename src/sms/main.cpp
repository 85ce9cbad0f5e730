// TorvanixSMS: the SMS gateway service. "/install" and "/uninstall" register and remove the
// service "SMS" (with "/silent": without the success text); "/status" prints the status table
// of every service on the queue (with "--json": for scripts); without them it runs as the
// system's service manager starts it, until that manager (or Ctrl+C) asks it to stop.
#include "platform/Console.h"
#include "platform/EventLog.h"
#include "platform/FileLock.h"
#include "platform/ServiceHost.h"
#include "platform/ServiceNames.h"
#include "platform/ServiceRegistry.h"
#include "platform/SystemInfo.h"
#include "shared/Clock.h"
#include "shared/EntryPoint.h"
#include "shared/Gbk.h"
#include "shared/db/ConnectionParams.h"
#include "sms/MessageStore.h"
#include "sms/ModemLink.h"
#include "sms/ServiceConnection.h"
#include "sms/ServiceLog.h"
#include "sms/ServiceOptions.h"
#include "sms/ServiceTimings.h"
#include "sms/SqlSmsStore.h"
#include "sms/StatusReport.h"
#include "sms/TSMS.h"
#include "sms/database/ThreadStoreExecutor.h"

#include <QCoreApplication>
#include <cctype>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace {

constexpr const char* kDisplayName = "VesparinSMS";
// A stop ends the service after the row in hand. The longest row is a modem send whose every
// answer comes at the last moment (ModemLink::kLongestSendMs: the switch to PDU format, the
// prompt and the network's answer to the part in hand; a stop waits for no further part), and a
// few database statements (3 s each at most). The service manager must not kill it half way.
constexpr int kStopTimeoutSeconds = 240;
// After the send in hand, the database is given this long to take the last statements (the stop
// warning, the outcome of that send, the status rows); a statement hanging on a dead server is
// then given up, and the journal keeps the outcome for the next start.
constexpr int kStoreDrainMs = 15000;
static_assert(mis::sms::ModemLink::kLongestSendMs + kStoreDrainMs + 15000 <= kStopTimeoutSeconds * 1000,
              "a stop must be able to wait for the send in hand and the last statements");

// "/Install", "-INSTALL" and "/install" are one switch.
bool isSwitch(const char* arg, const char* name) {
    if (arg[0] != '/' && arg[0] != '-')
        return false;
    std::string word(arg + 1);
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word == name;
}

int registration(bool install, bool silent) {
    try {
        auto registry = mis::platform::createServiceRegistry();
        if (install) {
            registry->registerService(mis::platform::smsServiceName(), kDisplayName,
                                      mis::platform::executablePath(), {}, kStopTimeoutSeconds);
            if (!silent)
                std::puts("Service installed successfully");
        } else {
            registry->unregisterService(mis::platform::smsServiceName());
            if (!silent)
                std::puts("Service uninstalled successfully");
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "TorvanixSMS: %s\n", e.what());
        return 1;
    }
}

// The status table, read from the database server the service itself uses.
int status(bool json) {
    using mis::platform::ConsoleStream;
    const mis::sms::ServiceOptions options = mis::sms::ServiceOptions::fromEnvironment();
    const std::vector<mis::db::ConnectionParams> servers =
        mis::db::ConnectionParams::forServers(options.databaseHost);
    std::string addresses;
    for (const mis::db::ConnectionParams& s : servers)
        addresses += (addresses.empty() ? "" : ",") + s.address();
    mis::sms::ServiceConnection conn(servers, options.databaseWaitSeconds);
    mis::sms::MessageStore store(conn);
    std::vector<mis::sms::StatusRow> rows;
    try {
        rows = store.readStatus();
    } catch (const std::exception& e) {
        const std::string what =
            conn.isDown() ? "无法连接数据库 " + addresses : std::string("无法读取状态表 smsstatus");
        mis::platform::writeConsole(ConsoleStream::Error,
                                    "TorvanixSMS: " + what + "：" + mis::gbkToUtf8(e.what()) + "\n");
        return 1;
    }
    mis::platform::writeConsole(ConsoleStream::Output,
                                json ? mis::sms::statusReportJson(rows) : mis::sms::statusReportText(rows));
    return 0;
}

// A second service on one journal would send the rows of the first a second time: it sends
// nothing, says why where an operator looks, and ends.
int refuseSecondService(const std::string& journalPath, const mis::platform::FileLock::Holder& holder) {
    std::string who;
    if (holder.pid)
        who = "（进程 " + std::to_string(holder.pid) + (holder.program.empty() ? "" : " " + holder.program) +
              "）";
    const std::string text =
        "另一个短信服务" + who + "正在使用发送日志 " + journalPath + "，本服务不发送短信，现已退出。";
    try {
        mis::platform::systemEventLog().error("TorvanixSMS.exe", text);
    } catch (const std::exception&) {
        // the console still tells
    }
    mis::platform::writeConsole(mis::platform::ConsoleStream::Error, "TorvanixSMS: " + text + "\n");
    return 3;
}

} // namespace

int main(int argc, char** argv) {
    return mis::runEntryPoint(
        "TorvanixSMS",
        [&] {
            bool install = false, uninstall = false, silent = false, showStatus = false, json = false;
            for (int i = 1; i < argc; ++i) {
                if (isSwitch(argv[i], "install"))
                    install = true;
                else if (isSwitch(argv[i], "uninstall"))
                    uninstall = true;
                else if (isSwitch(argv[i], "silent"))
                    silent = true;
                else if (isSwitch(argv[i], "status"))
                    showStatus = true;
                else if (isSwitch(argv[i], "json") || isSwitch(argv[i], "-json")) // "--json" as well
                    json = true;
            }
            if (install || uninstall)
                return registration(install, silent);
            if (showStatus)
                return status(json);

            QCoreApplication app(argc, argv);
            // The database server of this machine, unless the service runs beside a pool of modems on
            // another machine and its setting names the server.
            const mis::sms::ServiceOptions options = mis::sms::ServiceOptions::fromEnvironment();
            // The store is used on the database's own thread only. It outlives the module: a
            // statement given up at a stop may still be running on it when the process ends.
            auto store = std::make_unique<mis::sms::SqlSmsStore>(
                mis::db::ConnectionParams::forServers(options.databaseHost), options.databaseWaitSeconds);
            // The warnings on a connection and a thread of their own: a slow database holds up no
            // lease and no outcome behind them. Independent of the send path's order, they keep
            // their own.
            auto warningStore = std::make_unique<mis::sms::SqlSmsStore>(
                mis::db::ConnectionParams::forServers(options.databaseHost), options.databaseWaitSeconds);
            std::unique_ptr<mis::sms::TSMS> module;
            try {
                module = std::make_unique<mis::sms::TSMS>(
                    std::make_unique<mis::sms::ThreadStoreExecutor>(*store), mis::Clock::system(),
                    mis::sms::ServiceTimings::fromEnvironment(), options,
                    [](const std::string&) { return mis::platform::SerialPort::create(); },
                    std::make_unique<mis::sms::ThreadStoreExecutor>(*warningStore));
            } catch (const mis::platform::FileLock::Held& e) {
                return refuseSecondService(options.journalPath, e.holder());
            }
            mis::sms::TSMS& sms = *module;
            // Called on the database's thread: the service answers on its own.
            store->setOnReconnected([&sms, &app] {
                QMetaObject::invokeMethod(
                    &app, [&sms] { sms.databaseBack(); }, Qt::QueuedConnection);
            });
            // The module is wound down while the loop still runs: at shut-down the process may be ended
            // as soon as the loop has.
            QObject::connect(&app, &QCoreApplication::aboutToQuit, [&sms] { sms.ServiceDestroy(); });
            bool stopping = false;
            const int exitCode = mis::platform::runService(
                mis::platform::smsServiceName(), [&] { sms.ServiceStart(); },
                [&] {
                    if (stopping) // a second request while a pass finishes changes nothing
                        return;
                    stopping = true;
                    sms.ServiceStop();
                    // The send in hand ends first: its outcome belongs in the journal and the table,
                    // which gets it with the stop warning unless its server hangs.
                    sms.whenIdle([&sms] { sms.whenStoreDone(kStoreDrainMs, [] { QCoreApplication::quit(); }); });
                });
            if (sms.store().abandoned())
                (void)store.release(); // its thread may still be in a statement; the process ends
            if (sms.warningStore().abandoned())
                (void)warningStore.release();
            return exitCode;
        },
        &mis::sms::ServiceLog::reportError);
}
