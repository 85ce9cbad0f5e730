#pragma once
#include <QProcess>
#include <string>
#include <vector>

namespace mis::test {

// The modem simulator of the installation folder ($MIS_DIST_DIR/modemsim) as a child process:
// started with a log file, driven by control lines on its input, ended by closing that input.
class SimulatorProcess {
  public:
    SimulatorProcess() = default;
    ~SimulatorProcess() { stop(); }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // Starts it with more options and returns the device name it gives ("--link PATH": PATH);
    // throws std::runtime_error on failure.
    std::string start(const std::string& logPath, const std::vector<std::string>& options = {});
    // Starts a pool of count modems linked in dir (DIR/COM1 ..), each logging to logDir/COMk.log,
    // and returns the links it names, COM1 first; throws std::runtime_error on failure.
    std::vector<std::string> startPool(int count, const std::string& dir, const std::string& logDir,
                                       const std::vector<std::string>& options = {});
    // One control line (UTF-8); returns the simulator's answer line ("ok" or "error: ...").
    std::string control(const std::string& line);
    // Ends it the way it expects (input closed), killing it if it does not end.
    void stop();
    // Ends it at once, as a modem that is pulled out.
    void kill();

  private:
    void launch(const QStringList& arguments);

    QProcess m_process;
};

} // namespace mis::test
