#include "install/ServiceInstallBackend.h"

#include "install/CommandFailure.h"
#include "platform/AdminOnly.h"
#include "platform/Firewall.h"
#include "platform/ServiceNames.h"
#include "platform/ServiceRegistry.h"
#include "shared/Error.h"
#include "shared/InstallFolder.h"
#include "shared/db/ConnectionParams.h"

#include <QFileInfo>
#include <QTcpSocket>
#include <thread>

namespace mis::install {
namespace {

constexpr unsigned kFirewallPort = 4600;
constexpr const char* kFirewallRule = "Torvanix";
constexpr const char* kApplication = "Torvanix.exe";

long long seconds(std::chrono::milliseconds limit) {
    return std::chrono::duration_cast<std::chrono::seconds>(limit + std::chrono::milliseconds(999)).count();
}

std::string commandText(const std::string& program, const std::vector<std::string>& args) {
    std::string text = program;
    for (const auto& a : args)
        text += " " + a;
    return text;
}

// The firewall tools this system would use, as a report names them: "ufw 或 firewall-cmd".
std::string toolNames() {
    std::string names;
    for (const std::string& tool : platform::firewallTools())
        names += (names.empty() ? "" : " 或 ") + tool;
    return names;
}

} // namespace

std::unique_ptr<InstallBackend> createInstallBackend(const std::string& folder, platform::IdleCallback idle) {
    // Port 4600 in every installation; a development or test server elsewhere (MIS_DB_PORT).
    const unsigned port = db::ConnectionParams::forServer("127.0.0.1").port;
    return std::make_unique<ServiceInstallBackend>(folder, port, ServiceInstallBackend::Limits{},
                                                   std::move(idle));
}

ServiceInstallBackend::ServiceInstallBackend(std::string folder, unsigned databasePort, Limits limits,
                                             platform::IdleCallback idle)
    : m_folder(withTrailingSlash(std::move(folder))), m_databasePort(databasePort), m_limits(limits),
      m_idle(std::move(idle)), m_services(platform::createServiceRegistry(m_limits.command, m_idle)) {}

ServiceInstallBackend::~ServiceInstallBackend() = default;

void ServiceInstallBackend::idle() {
    if (m_idle)
        m_idle();
}

bool ServiceInstallBackend::mayChangeSystem() {
    return m_services->mayManage();
}

std::string ServiceInstallBackend::perform(const InstallStep& step) {
    switch (step.id) {
    case InstallStepId::RewriteOptionFile:
        break; // the sequence's own business
    case InstallStepId::ProtectProgramFiles: {
        // Both services run with full rights from this folder. What they write stays theirs:
        // the database's data folder and the SMS service's receive spool.
        const std::string problem = platform::restrictToAdministrators(
            m_folder, {installPath(m_folder, "Data\\MISData"), installPath(m_folder, "RecvSMS.spool")});
        if (!problem.empty())
            return "未能把安装文件夹设为只有管理员可以修改（" + problem +
                   "）。两个服务以系统权限运行其中的程序，请手动设置。";
        break;
    }
    case InstallStepId::RegisterSmsService:
        runProgram("TorvanixSMS.exe", {"/install", "/silent"});
        break;
    case InstallStepId::EnableFirewall:
        // Switching a firewall on from an installer could cut a remote administrator off;
        // the port opening below is what the database needs.
        break;
    case InstallStepId::OpenDatabasePort: {
        platform::FirewallResult r =
            platform::openTcpPort(kFirewallPort, kFirewallRule, m_limits.command, m_idle);
        if (r.status == platform::FirewallResult::Status::Failed)
            throw Error(commandFailureText(r.command, r.run));
        // The database still serves this machine; the port can be opened by hand later.
        if (r.status == platform::FirewallResult::Status::Refused)
            return "防火墙没有接受开放TCP 4600端口的规则（" + commandFailureText(r.command, r.run) +
                   "），安装继续进行。如需从其它计算机访问数据库，请手动开放该端口。";
        if (r.status == platform::FirewallResult::Status::NotPossible) {
            const std::string why = r.tool.empty() ? "没有找到防火墙工具 " + toolNames()
                                                   : "防火墙工具 " + r.tool + " 报告防火墙没有运行";
            return "未能在防火墙中开放TCP 4600端口（" + why + "），如有防火墙请手动开放。";
        }
        if (r.status == platform::FirewallResult::Status::Unconfirmed)
            return std::string("未能确认防火墙已开放TCP 4600端口（防火墙工具 ") + r.tool +
                   " 报告已添加规则 " + kFirewallRule + "，但查不到这条规则），如有防火墙请手动开放。";
        break;
    }
    case InstallStepId::RegisterDatabaseService:
        runProgram("Data\\Bin\\mysqld.exe", {"/install", "Torvanix"});
        break;
    case InstallStepId::StartDatabaseService:
        startService(platform::databaseServiceName());
        waitForDatabasePort();
        break;
    case InstallStepId::StartSmsService:
        startService(platform::smsServiceName());
        break;
    case InstallStepId::StartApplication: {
        // The installation's own, never one of that name in the current folder or on the path.
        const std::string program = installPath(m_folder, kApplication);
        if (!QFileInfo(QString::fromStdString(program)).isFile())
            break;
        if (!platform::startDetached(program, {}))
            throw Error("无法启动管理程序 " + displayPath(program) + "。");
        break;
    }
    }
    return {};
}

void ServiceInstallBackend::runProgram(const std::string& windowsName, const std::vector<std::string>& args) {
    const std::string program = installPath(m_folder, windowsName);
    if (!QFileInfo(QString::fromStdString(program)).isFile())
        throw Error("找不到程序 " + displayPath(program) + "。");
    platform::RunResult r = platform::runHidden(program, args, m_limits.command, m_idle);
    if (!r.succeeded())
        throw Error(commandFailureText(commandText(displayPath(program), args), r));
}

void ServiceInstallBackend::startService(const std::string& unit) {
    try {
        m_services->start(unit);
    } catch (const std::exception&) {
        throw Error("系统的服务管理程序无法启动服务 " + unit + "。");
    }
    const auto deadline = std::chrono::steady_clock::now() + m_limits.service;
    while (!m_services->isActive(unit)) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw Error("服务 " + unit + " 在 " + std::to_string(seconds(m_limits.service)) +
                        " 秒内没有启动。");
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

void ServiceInstallBackend::waitForDatabasePort() {
    const auto deadline = std::chrono::steady_clock::now() + m_limits.service;
    for (;;) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_databasePort));
        if (socket.waitForConnected(500))
            return;
        if (std::chrono::steady_clock::now() >= deadline)
            throw Error("数据库服务器在 " + std::to_string(seconds(m_limits.service)) + " 秒内没有在端口 " +
                        std::to_string(m_databasePort) + " 上应答。");
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

} // namespace mis::install
