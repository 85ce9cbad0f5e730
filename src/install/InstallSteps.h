#pragma once
#include <array>
#include <string>

namespace mis::install {

// The install sequence, step by step. Each step names what it does for the failure report and
// carries the command line the Windows backend issues through the shell, hidden, with no verb
// and no working folder; the POSIX backend does the same work through systemd, the firewall
// tool present and the launcher of the database server.
enum class InstallStepId {
    RewriteOptionFile,   // DIR + "data\my.ini": the two folder lines
    ProtectProgramFiles, // the folder changeable by administrators only (no shell command)
    RegisterSmsService,
    EnableFirewall,
    OpenDatabasePort,
    RegisterDatabaseService,
    StartDatabaseService,
    StartSmsService,
    StartApplication,
};

struct WindowsCommand {
    bool inInstallFolder; // file is DIR + file; otherwise the bare name is passed to the shell
    const char* file;
    const char* parameters;
};

struct InstallStep {
    InstallStepId id;
    const char* title; // UTF-8, shown after the failure message
    // Up to two shell commands (unused entries have file == nullptr); pauseAfterMs follows them.
    std::array<WindowsCommand, 2> windows;
    int pauseAfterMs;
};

inline constexpr std::array<InstallStep, 9> kInstallSteps{{
    {InstallStepId::RewriteOptionFile, "改写数据库配置文件 data\\my.ini", {}, 0},
    {InstallStepId::ProtectProgramFiles, "只允许管理员修改安装文件夹中的程序", {}, 0},
    {InstallStepId::RegisterSmsService,
     "注册短信服务 SMS",
     {{{true, "TorvanixSMS.exe", "/install /silent"}}},
     0},
    {InstallStepId::EnableFirewall,
     "启用防火墙",
     {{{false, "cmd.exe", "/c netsh firewall set opmode enable enable"}}},
     0},
    {InstallStepId::OpenDatabasePort,
     "在防火墙中开放TCP 4600端口",
     {{{false, "cmd.exe", "/c netsh firewall add portopening TCP 4600 Torvanix"}}},
     0},
    {InstallStepId::RegisterDatabaseService,
     "注册数据库服务 Torvanix",
     {{{true, "Data\\Bin\\mysqld.exe", "/install Torvanix"}}},
     0},
    {InstallStepId::StartDatabaseService,
     "启动数据库服务 Torvanix",
     {{{false, "cmd.exe", "/c net start Torvanix"}, {false, "cmd.exe", "/c net start Torvanix"}}},
     3000},
    {InstallStepId::StartSmsService, "启动短信服务 SMS", {{{false, "cmd.exe", "/c net start SMS"}}}, 0},
    {InstallStepId::StartApplication, "启动管理程序 Torvanix", {{{false, "Torvanix.exe", ""}}}, 0},
}};

const InstallStep& installStep(InstallStepId id);

} // namespace mis::install
