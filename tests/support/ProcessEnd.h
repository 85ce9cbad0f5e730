#pragma once
#include <QFile>
#include <QThread>
#include <chrono>
#include <string>

namespace mis::test {

// The line the system shows for a process (Linux /proc/PID/stat); empty once it is gone.
inline std::string processStat(const std::string& pid) {
    QFile f(QString::fromStdString("/proc/" + pid + "/stat"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// Waits until the process is gone or a zombie (killed, waiting for its parent); a process that
// was just killed may still be in its exit for a moment. Returns its last state line, empty
// or a zombie's when it has ended.
inline std::string waitForProcessEnd(const std::string& pid, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::string stat = processStat(pid);
        if (stat.empty() || stat.find(") Z") != std::string::npos ||
            std::chrono::steady_clock::now() >= deadline)
            return stat;
        QThread::msleep(20);
    }
}

inline bool ended(const std::string& stat) {
    return stat.empty() || stat.find(") Z") != std::string::npos;
}

} // namespace mis::test
