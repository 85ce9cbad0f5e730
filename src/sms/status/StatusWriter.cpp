#include "sms/status/StatusWriter.h"

#include <algorithm>

namespace mis::sms {

StatusWriter::StatusWriter(Clock& clock, ServiceLog& log, StoreWorker& store, std::string serviceName,
                           std::function<std::vector<StatusRow>()> rows, int periodMs)
    : m_clock(clock), m_log(log), m_store(store), m_serviceName(std::move(serviceName)),
      m_rows(std::move(rows)), m_periodMs(periodMs), m_timer(clock.createTimer([this] { write(true); })),
      m_changeTimer(clock.createTimer([this] { write(true); })) {}

void StatusWriter::start() {
    m_running = true;
    m_timer->start(m_periodMs);
}

void StatusWriter::stop() {
    m_running = false;
    m_timer->stop();
    m_changeTimer->stop();
}

void StatusWriter::write(bool running) {
    // The modems' figures as they are now, on the service's thread; the table gets them in one
    // short transaction on the database's.
    m_store.run([holder = m_serviceName, rows = m_rows()](SmsStore& store) { store.writeStatus(holder, rows); },
                [this](const StoreResult<std::monostate>& r) {
                    if (r.ok())
                        m_log.succeeded("writeStatus");
                    else
                        m_log.reportFailure("writeStatus", r.error);
                });
    m_lastWriteMs = m_clock.nowMs();
    // These rows show every change made so far.
    m_changeTimer->stop();
    if (running)
        m_timer->start(m_periodMs);
}

void StatusWriter::changed() {
    // A stopped service has written its last rows; the next start writes them anew.
    if (!m_running || m_changeTimer->isActive())
        return;
    m_changeTimer->start(std::max<qint64>(0, m_lastWriteMs + kChangeGapMs - m_clock.nowMs()));
}

} // namespace mis::sms
