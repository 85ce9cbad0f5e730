#pragma once
#include "shared/Clock.h"
#include "sms/ServiceLog.h"
#include "sms/StatusRow.h"
#include "sms/database/StoreWorker.h"

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace mis::sms {

// Writes this service's rows of the status table every periodMs while the service runs, at once
// when asked (the service stopping, the database back), and soon after a modem's state changed.
// The rows are taken on the service's thread and written on the database's.
class StatusWriter {
  public:
    // The least time between a write and one made for a change: a pool finishing its start-up
    // together, or modems lost together, give one write.
    static constexpr qint64 kChangeGapMs = 5000;

    StatusWriter(Clock& clock, ServiceLog& log, StoreWorker& store, std::string serviceName,
                 std::function<std::vector<StatusRow>()> rows, int periodMs);

    void start();
    void stop();
    // Writes the rows now; the period goes on from here while running.
    void write(bool running);
    // A modem's state changed: the rows are written once kChangeGapMs have passed since the last
    // write (at once if they have), one write for every change until then. Only arms a timer, so
    // a modem link may call it from inside its own events.
    void changed();

  private:
    Clock& m_clock;
    ServiceLog& m_log;
    StoreWorker& m_store;
    const std::string m_serviceName;
    std::function<std::vector<StatusRow>()> m_rows;
    const int m_periodMs;
    bool m_running = false;
    qint64 m_lastWriteMs = std::numeric_limits<qint64>::min() / 2;
    std::unique_ptr<ClockTimer> m_timer;
    std::unique_ptr<ClockTimer> m_changeTimer;
};

} // namespace mis::sms
