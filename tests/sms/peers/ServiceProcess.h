#pragma once
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace mis::test {

// The real TorvanixSMS of the built installation folder (MIS_DIST_DIR), started in the
// foreground as the service manager starts it, with its schedule shortened for tests:
// MIS_SMS_TIMER_SCALE 0.05 (5 ms between passes, 10 ms between rows), the configuration after
// 200 ms (and retried as often), the first pass after 300 ms, the database port given, and a spool of
// received messages and a journal of sent ones of its own (MIS_SMS_SPOOL, MIS_SMS_JOURNAL), unless the
// environment given names them.
class ServiceProcess {
  public:
    explicit ServiceProcess(unsigned dbPort, std::map<std::string, std::string> environment = {});
    ~ServiceProcess(); // kills a process that is still running

    static std::string program();

    void start();
    // Sends the stop request (SIGTERM) and waits for the end; returns the exit code, or -1 if
    // it did not end normally within the time.
    int stop(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Ends the process at once, as a crash or a power cut does (SIGKILL): it cleans nothing up.
    void kill();
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    long long pid() const { return m_process.processId(); }
    // Everything the process wrote to standard output and standard error so far.
    std::string output();

  private:
    QTemporaryDir m_spoolDir;
    QProcess m_process;
    std::string m_output;
};

// Runs a command of the installation folder to its end; returns the exit code (-1: crashed or
// did not end) and collects standard output and standard error into output.
int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment, std::string& output);

// Polls condition every 50 ms until it holds or the time is over; returns its last value.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(20));

} // namespace mis::test
