/*
 * Manages systemd services by writing unit files and running systemctl. registerService checks the
 * name, display name, program and arguments, builds the unit text with specifiers and ExecStart
 * words escaped, writes it through DurableFile, then runs daemon-reload and enable.
 * unregisterService disables the unit, deletes its file and reloads. Every systemctl call goes
 * through run, which looks up the program and runs it with the registry's time limit and idle
 * callback. systemctlOrThrow turns a non-zero status, or a run that did not finish, into an Error.
 */
#include "platform/ServiceRegistry.h"

#include "platform/DurableFile.h"
#include "platform/Environment.h"
#include "platform/Error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace mis::platform {
namespace {

// When MIS_SYSTEMD_DIR is set and non-empty it replaces the system unit folder. The result always
// ends in '/' so a unit name can be appended directly.
std::string unitFolder() {
    std::string folder = environment("MIS_SYSTEMD_DIR").value_or(std::string());
    if (folder.empty())
        folder = "/etc/systemd/system";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

// Unit names are the service names with the type suffix; anything that would leave the unit
// folder or that systemctl would read as an option is refused.
std::string unitName(const std::string& name) {
    if (name.empty() || name[0] == '-' || name.find_first_of("/\\ \t\r\n") != std::string::npos)
        throw Error("Invalid service name: " + name);
    return name + ".service";
}

// A line break would start a directive of its own.
void requireSingleLine(const std::string& value, const char* what) {
    // The first line break or NUL throws, and the message names which value (what) held it.
    for (char c : value)
        if (c == '\n' || c == '\r' || c == '\0')
            throw Error(std::string("The service's ") + what + " contains a line break: " + value);
}

// '%' starts a specifier in every unit setting.
std::string escapeSpecifiers(const std::string& value) {
    // Every '%' is doubled and nothing else changes: "50% load" becomes "50%% load".
    std::string out;
    for (char c : value) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

// One word of ExecStart=: double-quoted, with the characters systemd would interpret escaped
// ('$' starts a variable, '%' a specifier, '\\' and '"' the quoting itself).
std::string execWord(const std::string& word) {
    // Example: the program /opt/a b/run$ becomes "/opt/a b/run$$", so the blank stays inside one
    // word and the '$' is not read as a variable.
    std::string out = "\"";
    for (char c : word) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '$':
            out += "$$";
            break;
        case '%':
            out += "%%";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

// Gives the directory part of the program path for WorkingDirectory: "/opt/app/bin/prog" gives
// "/opt/app/bin", "/prog" gives "/", and a name without '/' gives ".".
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Used only for error messages: the arguments are joined with blanks and are not quoted.
std::string commandText(const std::vector<std::string>& arguments) {
    std::string command = "systemctl";
    for (const auto& a : arguments)
        command += " " + a;
    return command;
}

class SystemdServiceRegistry : public ServiceRegistry {
  public:
    // limit bounds each single systemctl run. idle is passed on to runHidden and is also called
    // between polls in waitForStop.
    SystemdServiceRegistry(std::chrono::milliseconds limit, IdleCallback idle)
        : m_limit(limit), m_idle(std::move(idle)) {}

    void registerService(const std::string& name, const std::string& displayName, const std::string& program,
                         const std::vector<std::string>& arguments, int stopTimeoutSeconds) override {
        // Every input is checked before anything is written, so a refused value leaves no unit
        // file behind.
        const std::string unit = unitName(name);
        requireSingleLine(displayName, "display name");
        requireSingleLine(program, "program");
        // ExecStart needs an absolute path, and this check also makes folderOf return a real
        // folder.
        if (program.empty() || program[0] != '/')
            throw Error("The service's program must be an absolute path: " + program);
        std::string exec = execWord(program);
        for (const auto& a : arguments) {
            requireSingleLine(a, "argument");
            exec += " " + execWord(a);
        }
        const std::string path = unitFolder() + unit;
        // The unit folder of a fresh system (or a test's) may not exist yet.
        std::error_code ec;
        // The error code only keeps create_directories from throwing; its value is not looked at.
        std::filesystem::create_directories(unitFolder(), ec);
        std::string text = "[Unit]\n"
                           "Description=" +
                           escapeSpecifiers(displayName) +
                           "\n"
                           "\n[Service]\n"
                           "Type=simple\n"
                           "ExecStart=" +
                           exec +
                           "\n"
                           "WorkingDirectory=" +
                           escapeSpecifiers(folderOf(program)) +
                           "\n"
                           "Restart=on-failure\n";
        // Zero or less leaves TimeoutStopSec out, so systemd's default stop limit applies.
        if (stopTimeoutSeconds > 0)
            text += "TimeoutStopSec=" + std::to_string(stopTimeoutSeconds) + "\n";
        text += "\n[Install]\n"
                "WantedBy=multi-user.target\n";
        auto file = DurableFile::create(path, FileAccess::AsBefore);
        file->write(text.data(), text.size());
        file->commit();
        // daemon-reload comes before enable so that systemd reads the new or changed unit. If
        // either call fails it throws, and the unit file is already in place by then.
        systemctlOrThrow({"daemon-reload"});
        systemctlOrThrow({"--quiet", "enable", unit});
    }

    void unregisterService(const std::string& name) override {
        const std::string unit = unitName(name);
        const std::string path = unitFolder() + unit;
        // A unit without a file counts as unregistered, and no systemctl call is made.
        if (access(path.c_str(), F_OK) != 0)
            return;
        // A unit that systemd no longer knows cannot be disabled; removing the file is what counts.
        run({"--quiet", "disable", unit});
        // The result of disable is ignored. Only deleting the file and the reload that follows
        // raise errors.
        if (std::remove(path.c_str()) != 0)
            throw Error("Cannot remove " + path + ": " + std::strerror(errno));
        systemctlOrThrow({"daemon-reload"});
    }

    // systemctl and the unit folder say for themselves when rights are missing.
    bool mayManage() override { return true; }

    void start(const std::string& name) override { systemctlOrThrow({"start", unitName(name)}); }
    void stop(const std::string& name) override { systemctlOrThrow({"stop", unitName(name)}); }
    bool isActive(const std::string& name) override {
        // is-active exits 0 only for an active unit. A query that times out counts as active, so
        // waitForStop keeps polling until its own deadline instead of reporting a stop.
        const RunResult r = run({"--quiet", "is-active", unitName(name)});
        return r.outcome == RunResult::Outcome::TimedOut || r.succeeded();
    }
    bool waitForStop(const std::string& name, std::chrono::milliseconds limit) override {
        // Polls every 200 ms and calls the idle callback between polls. With a 1000 ms limit that
        // is about five polls, and each poll is also bounded by m_limit. Returns true once the
        // unit is inactive, and false when the deadline passes first.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (isActive(name)) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            if (m_idle)
                m_idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return true;
    }

  private:
    RunResult run(const std::vector<std::string>& arguments) {
        // systemctl is looked up again on every call. An empty result means it is not on the
        // search path.
        const std::string program = findProgram("systemctl");
        if (program.empty())
            throw Error("Cannot run systemctl: not found on the search path");
        return runHidden(program, arguments, m_limit, m_idle);
    }
    // The exit status; raises when systemctl did not run or did not end in time.
    int systemctl(const std::vector<std::string>& arguments) {
        const RunResult r = run(arguments);
        // Only a finished run has a meaningful exit code. Any other outcome goes into the Error
        // through RunResult::describe.
        if (r.outcome == RunResult::Outcome::Finished)
            return r.exitCode;
        throw Error(commandText(arguments) + ": " + r.describe());
    }
    void systemctlOrThrow(const std::vector<std::string>& arguments) {
        const int status = systemctl(arguments);
        if (status != 0)
            throw Error(commandText(arguments) + " failed with status " + std::to_string(status));
    }

    // The limit applies to one systemctl run, not to a whole operation such as registerService.
    std::chrono::milliseconds m_limit;
    IdleCallback m_idle;
};

} // namespace

std::unique_ptr<ServiceRegistry> createServiceRegistry(std::chrono::milliseconds commandLimit,
                                                       IdleCallback idle) {
    return std::make_unique<SystemdServiceRegistry>(commandLimit, std::move(idle));
}

} // namespace mis::platform
