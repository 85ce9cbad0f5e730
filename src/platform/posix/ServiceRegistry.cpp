#include "platform/ServiceRegistry.h"

#include "shared/Error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mis::platform {
namespace {

std::string unitFolder() {
    const char* dir = std::getenv("MIS_SYSTEMD_DIR");
    std::string folder = (dir && *dir) ? dir : "/etc/systemd/system";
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
    for (char c : value)
        if (c == '\n' || c == '\r' || c == '\0')
            throw Error(std::string("The service's ") + what + " contains a line break: " + value);
}

// '%' starts a specifier in every unit setting.
std::string escapeSpecifiers(const std::string& value) {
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

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Runs systemctl (looked up in PATH) with the arguments; returns its exit status.
int systemctl(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"systemctl"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv.data(), environ);
    if (rc != 0)
        throw Error(std::string("Cannot run systemctl: ") + std::strerror(rc));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw Error(std::string("Cannot wait for systemctl: ") + std::strerror(errno));
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void systemctlOrThrow(const std::vector<std::string>& arguments) {
    const int status = systemctl(arguments);
    if (status != 0) {
        std::string command = "systemctl";
        for (const auto& a : arguments)
            command += " " + a;
        throw Error(command + " failed with status " + std::to_string(status));
    }
}

class SystemdServiceRegistry : public ServiceRegistry {
  public:
    void registerService(const std::string& name, const std::string& displayName, const std::string& program,
                         const std::vector<std::string>& arguments, int stopTimeoutSeconds) override {
        const std::string unit = unitName(name);
        requireSingleLine(displayName, "display name");
        requireSingleLine(program, "program");
        if (program.empty() || program[0] != '/')
            throw Error("The service's program must be an absolute path: " + program);
        std::string exec = execWord(program);
        for (const auto& a : arguments) {
            requireSingleLine(a, "argument");
            exec += " " + execWord(a);
        }
        const std::string path = unitFolder() + unit;
        const std::string temp = path + ".new";
        // The unit folder of a fresh system (or a test's) may not exist yet.
        std::error_code ec;
        std::filesystem::create_directories(unitFolder(), ec);
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            if (!out)
                throw Error("Cannot write " + temp + ": " + std::strerror(errno));
            out << "[Unit]\n"
                << "Description=" << escapeSpecifiers(displayName) << "\n"
                << "\n[Service]\n"
                << "Type=simple\n"
                << "ExecStart=" << exec << "\n"
                << "WorkingDirectory=" << escapeSpecifiers(folderOf(program)) << "\n"
                << "Restart=on-failure\n";
            if (stopTimeoutSeconds > 0)
                out << "TimeoutStopSec=" << stopTimeoutSeconds << "\n";
            out << "\n[Install]\n"
                << "WantedBy=multi-user.target\n";
            out.close();
            if (!out) {
                std::remove(temp.c_str());
                throw Error("Cannot write " + temp);
            }
        }
        if (std::rename(temp.c_str(), path.c_str()) != 0) {
            const int err = errno;
            std::remove(temp.c_str());
            throw Error("Cannot write " + path + ": " + std::strerror(err));
        }
        systemctlOrThrow({"daemon-reload"});
        systemctlOrThrow({"--quiet", "enable", unit});
    }

    void unregisterService(const std::string& name) override {
        const std::string unit = unitName(name);
        const std::string path = unitFolder() + unit;
        if (access(path.c_str(), F_OK) != 0)
            return;
        // A unit that systemd no longer knows cannot be disabled; removing the file is what counts.
        systemctl({"--quiet", "disable", unit});
        if (std::remove(path.c_str()) != 0)
            throw Error("Cannot remove " + path + ": " + std::strerror(errno));
        systemctlOrThrow({"daemon-reload"});
    }

    void start(const std::string& name) override { systemctlOrThrow({"start", unitName(name)}); }
    void stop(const std::string& name) override { systemctlOrThrow({"stop", unitName(name)}); }
    bool isActive(const std::string& name) override {
        return systemctl({"--quiet", "is-active", unitName(name)}) == 0;
    }
};

} // namespace

std::unique_ptr<ServiceRegistry> createServiceRegistry() {
    return std::make_unique<SystemdServiceRegistry>();
}

} // namespace mis::platform
