// Registration of the service with systemd: the unit file written and removed, systemctl run
// as expected (a recording stand-in first on PATH), and the texts of the command line.
#include "platform/Error.h"
#include "platform/ServiceRegistry.h"
#include "sms/peers/ServiceProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include "support/FileBytes.h"
#include <QFile>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using mis::test::readFile;
using mis::test::writeFile;

// A temporary unit folder and a systemctl stand-in that logs its arguments, one call a line,
// and exits with the status in the file "status" (0 when absent).
class SystemdStandIn : public ::testing::Test {
  protected:
    // Writes a shell script named systemctl that appends its arguments to the calls file, one line
    // per call, and exits with the number in the status file when that file exists. Putting bin
    // first on PATH makes the service code find this script before any real systemctl, and
    // MIS_SYSTEMD_DIR sends unit files to the temporary units folder.
    void SetUp() override {
        fs::create_directories(units());
        fs::create_directories(bin());
        const std::string script = bin() + "/systemctl";
        std::ofstream(script) << "#!/bin/sh\necho \"$*\" >> '" << calls() << "'\n"
                              << "[ -f '" << dir.file("status") << "' ] && exit $(cat '" << dir.file("status")
                              << "')\nexit 0\n";
        // Without the execute bit the shell could not run the script through PATH.
        fs::permissions(script, fs::perms::owner_all);
        // getenv can return null, and building a std::string from null is undefined, so an unset
        // PATH is kept as empty.
        m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (bin() + ":" + m_oldPath).c_str(), 1);
        setenv("MIS_SYSTEMD_DIR", units().c_str(), 1);
    }
    // Restores PATH so later tests in the same process find the real programs again.
    void TearDown() override {
        setenv("PATH", m_oldPath.c_str(), 1);
        unsetenv("MIS_SYSTEMD_DIR");
    }
    std::string units() const { return dir.path() + "units"; }
    std::string bin() const { return dir.path() + "bin"; }
    std::string calls() const { return dir.file("calls"); }
    std::string unitFile() const { return units() + "/SMS.service"; }
    // Every later script call exits with this status, until the temporary folder goes away with
    // the fixture.
    void failWith(int status) { std::ofstream(dir.file("status")) << status; }
    // Child processes started by runProgram get this PATH and unit folder explicitly, so they see
    // the same script and folder as the in-process registry.
    std::map<std::string, std::string> env() const {
        return {{"PATH", bin() + ":" + m_oldPath}, {"MIS_SYSTEMD_DIR", units()}};
    }

    mis::test::TempDir dir;
    std::string m_oldPath;
};

TEST_F(SystemdStandIn, RegistryWritesEnablesStartsStopsAndRemovesTheUnit) {
    auto registry = mis::platform::createServiceRegistry();
    // The inputs hold a '%', a '$', a blank in the path and a quote in an argument. The expected
    // unit doubles the '%', quotes each ExecStart word with the inner quote backslash-escaped, and
    // uses the program's folder, unquoted, as WorkingDirectory.
    registry->registerService("Demo", "Demo 100% $HOME", "/opt/my folder/prog", {"--flag", "a\"b"});
    EXPECT_EQ(readFile(units() + "/Demo.service"),
              "[Unit]\nDescription=Demo 100%% $HOME\n\n[Service]\nType=simple\n"
              "ExecStart=\"/opt/my folder/prog\" \"--flag\" \"a\\\"b\"\nWorkingDirectory=/opt/my folder\n"
              "Restart=on-failure\n\n[Install]\nWantedBy=multi-user.target\n");
    // The script exits 0 here, so is-active reports the unit active.
    EXPECT_TRUE(registry->isActive("Demo"));
    registry->start("Demo");
    registry->stop("Demo");
    registry->unregisterService("Demo");
    EXPECT_FALSE(fs::exists(units() + "/Demo.service"));
    registry->unregisterService("Demo"); // gone already: nothing to do
    // Registering runs daemon-reload and then enable, and unregistering runs disable and then
    // daemon-reload. The second unregister adds no line, because its unit file no longer exists.
    EXPECT_EQ(readFile(calls()),
              "daemon-reload\n--quiet enable Demo.service\n--quiet is-active Demo.service\n"
              "start Demo.service\nstop Demo.service\n--quiet disable Demo.service\n"
              "daemon-reload\n");
    // With exit status 3, is-active reads as inactive and start throws Error.
    failWith(3);
    EXPECT_FALSE(registry->isActive("Demo"));
    EXPECT_THROW(registry->start("Demo"), mis::platform::Error);
}

TEST_F(SystemdStandIn, RegistryRefusesNamesAndValuesThatWouldChangeTheUnit) {
    auto registry = mis::platform::createServiceRegistry();
    // A path-like name, a name starting with '-', and a newline in the description or an argument
    // are refused, and so is a relative program path. None of these leaves a file behind.
    EXPECT_THROW(registry->registerService("../evil", "x", "/bin/true"), mis::platform::Error);
    EXPECT_THROW(registry->registerService("-x", "x", "/bin/true"), mis::platform::Error);
    EXPECT_THROW(registry->registerService("Demo", "x\nExecStartPre=/bin/rm", "/bin/true"),
                 mis::platform::Error);
    EXPECT_THROW(registry->registerService("Demo", "x", "/bin/true", {"a\nb"}), mis::platform::Error);
    EXPECT_THROW(registry->registerService("Demo", "x", "relative/prog"), mis::platform::Error);
    EXPECT_TRUE(fs::is_empty(units()));
}

TEST_F(SystemdStandIn, CommandLineInstallsAndUninstallsTheServiceSMS) {
    const std::string program = mis::test::ServiceProcess::program();
    const std::string folder = fs::path(program).parent_path().string();
    struct Case {
        std::vector<std::string> args;
        bool installed;
        std::string output;
    };
    // Options are matched without regard to case, may start with '/' or '-', and /silent
    // suppresses the message in either position.
    const Case cases[] = {
        {{"/install"}, true, "Service installed successfully\n"},
        {{"/uninstall"}, false, "Service uninstalled successfully\n"},
        {{"-INSTALL", "/Silent"}, true, ""},
        {{"/silent", "-UnInstall"}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::string output;
        // The program's output is printed when the exit status is not 0.
        EXPECT_EQ(mis::test::runProgram(program, c.args, env(), output), 0) << output;
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(fs::exists(unitFile()), c.installed);
        if (c.installed) {
            const std::string unit = readFile(unitFile());
            EXPECT_NE(unit.find("Description=VesparinSMS\n"), std::string::npos) << unit;
            EXPECT_NE(unit.find("ExecStart=\"" + program + "\"\n"), std::string::npos) << unit;
            EXPECT_NE(unit.find("WorkingDirectory=" + folder + "\n"), std::string::npos) << unit;
            EXPECT_NE(unit.find("Restart=on-failure\n"), std::string::npos) << unit;
            // Above the longest step a stop waits for (a modem send), so a send is never cut.
            EXPECT_NE(unit.find("TimeoutStopSec=240\n"), std::string::npos) << unit;
            EXPECT_NE(unit.find("WantedBy=multi-user.target\n"), std::string::npos) << unit;
        }
    }
    // Calls accumulate over the four cases: each install adds reload and enable, and each
    // uninstall adds disable and reload.
    EXPECT_EQ(readFile(calls()), "daemon-reload\n--quiet enable SMS.service\n--quiet disable SMS.service\n"
                                 "daemon-reload\ndaemon-reload\n--quiet enable SMS.service\n"
                                 "--quiet disable SMS.service\ndaemon-reload\n");
}

TEST_F(SystemdStandIn, CommandLineReportsAFailedRegistration) {
    // With every systemctl call exiting 1, /install must exit nonzero. It must not print the
    // success message, and its output must name systemctl.
    failWith(1);
    std::string output;
    EXPECT_NE(mis::test::runProgram(mis::test::ServiceProcess::program(), {"/install"}, env(), output), 0);
    EXPECT_EQ(output.find("successfully"), std::string::npos) << output;
    EXPECT_NE(output.find("systemctl"), std::string::npos) << output;
}

// An installation folder whose name holds a blank and a '%' still gives a unit that runs it.
TEST_F(SystemdStandIn, CommandLineQuotesAnInstallationFolderWithBlankAndPercent) {
    // The copy runs from a folder whose name holds a blank and a '%'. ExecStart and
    // WorkingDirectory both derive from that folder, so both show the '%' doubled.
    const std::string folder = dir.path() + "inst 100%";
    fs::create_directories(folder);
    const std::string copy = folder + "/TorvanixSMS";
    fs::copy_file(mis::test::ServiceProcess::program(), copy);
    std::string output;
    ASSERT_EQ(mis::test::runProgram(copy, {"/install", "/silent"}, env(), output), 0) << output;
    const std::string unit = readFile(unitFile());
    EXPECT_NE(unit.find("ExecStart=\"" + dir.path() + "inst 100%%/TorvanixSMS\"\n"), std::string::npos)
        << unit;
    EXPECT_NE(unit.find("WorkingDirectory=" + dir.path() + "inst 100%%\n"), std::string::npos) << unit;
}

} // namespace
