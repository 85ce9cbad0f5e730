#pragma once
#include "shared/Clock.h"
#include "sms/ServiceLog.h"
#include "sms/StatusRow.h"
#include "sms/database/StoreWorker.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mis::sms {

// Writes this service's rows of the status table every periodMs while the service runs, and
// at once when asked (a modem lost, the service stopping). The rows are taken on the service's
// thread and written on the database's.
class StatusWriter {
  public:
    StatusWriter(Clock& clock, ServiceLog& log, StoreWorker& store, std::string serviceName,
                 std::function<std::vector<StatusRow>()> rows, int periodMs);

    void start() { m_timer->start(m_periodMs); }
    void stop() { m_timer->stop(); }
    // Writes the rows now; the period goes on from here while running.
    void write(bool running);

  private:
    ServiceLog& m_log;
    StoreWorker& m_store;
    const std::string m_serviceName;
    std::function<std::vector<StatusRow>()> m_rows;
    const int m_periodMs;
    std::unique_ptr<ClockTimer> m_timer;
};

} // namespace mis::sms
