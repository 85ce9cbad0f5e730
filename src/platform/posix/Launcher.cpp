#include "platform/Launcher.h"

#include "platform/Environment.h"
#include "platform/LauncherDetail.h"

#include <QProcess>
#include <sys/stat.h>
#include <unistd.h>

namespace mis::platform {

namespace detail {

// A detached program has nobody to read from or write to.
void prepareDetached(QProcess& p) {
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
}

} // namespace detail

namespace {

bool isProgramFile(const std::string& path) {
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

// QStandardPaths::findExecutable and execvp() take an empty or relative PATH entry as the
// current folder; here only absolute entries count.
std::string findProgram(const std::string& name) {
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return isProgramFile(name) ? name : std::string();
    // Without PATH, the system's default search path (confstr's _CS_PATH).
    const std::string path = environment("PATH").value_or("/bin:/usr/bin");
    size_t begin = 0;
    for (;;) {
        const size_t end = path.find(':', begin);
        const std::string entry =
            path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (!entry.empty() && entry.front() == '/') {
            const std::string candidate = entry + (entry.back() == '/' ? "" : "/") + name;
            if (isProgramFile(candidate))
                return candidate;
        }
        if (end == std::string::npos)
            return {};
        begin = end + 1;
    }
}

bool startScriptDetached(const std::string& scriptPath, const std::string& workingFolder) {
    // nice(1) lowers the priority and then runs the interpreter; without it, the script runs all the same.
    const std::string nice = findProgram("nice");
    if (!nice.empty())
        return startDetached(nice, {"-n", "19", "/bin/sh", scriptPath}, workingFolder);
    return startDetached("/bin/sh", {scriptPath}, workingFolder);
}

bool holdUntilExit(const std::string&) {
    return false;
}

} // namespace mis::platform
