#pragma once
#include "install/InstallBackend.h"
#include "platform/Launcher.h"

#include <chrono>
#include <memory>
#include <string>

namespace mis::platform {
class ServiceRegistry;
}

namespace mis::install {

// The install steps on every system: the service programs register their services
// ("TorvanixSMS.exe /install /silent", "Data\Bin\mysqld.exe /install Torvanix"), the system's
// service manager starts them (systemd, or the service control manager on Windows), the
// system's firewall tool opens TCP 4600, and the management application is started when it is
// found. Every step is awaited within its time limit and checked.
class ServiceInstallBackend : public InstallBackend {
  public:
    struct Limits {
        std::chrono::milliseconds command{std::chrono::seconds(60)}; // a registration or firewall command
        std::chrono::milliseconds service{std::chrono::seconds(90)}; // a service until it runs (and answers)
    };

    // folder ends with '/'; databasePort is where the started database server must answer.
    ServiceInstallBackend(std::string folder, unsigned databasePort, Limits limits,
                          platform::IdleCallback idle);
    ~ServiceInstallBackend() override;

    std::string perform(const InstallStep& step) override;
    bool mayChangeSystem() override;

  private:
    void runProgram(const std::string& windowsName, const std::vector<std::string>& args);
    void startService(const std::string& unit);
    void waitForDatabasePort();
    void idle();

    std::string m_folder;
    unsigned m_databasePort;
    Limits m_limits;
    platform::IdleCallback m_idle;
    std::unique_ptr<platform::ServiceRegistry> m_services;
};

} // namespace mis::install
