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

// The install steps the Linux way: the service programs register systemd units
// ("TorvanixSMS /install /silent", "Data/Bin/mysqld /install Torvanix"), systemctl starts them,
// the firewall tool present opens TCP 4600, and the management application is started when it
// is found. Every step is awaited within its time limit and checked.
class PosixInstallBackend : public InstallBackend {
  public:
    struct Limits {
        std::chrono::milliseconds command{std::chrono::seconds(60)}; // a registration or firewall command
        std::chrono::milliseconds service{std::chrono::seconds(90)}; // a service until it runs (and answers)
    };

    // folder ends with '/'; databasePort is where the started database server must answer.
    PosixInstallBackend(std::string folder, unsigned databasePort, Limits limits,
                        platform::IdleCallback idle);
    ~PosixInstallBackend() override;

    std::string perform(const InstallStep& step) override;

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
