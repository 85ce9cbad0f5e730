#include "sms/status/StatusWriter.h"

namespace mis::sms {

StatusWriter::StatusWriter(Clock& clock, ServiceLog& log, StoreWorker& store, std::string serviceName,
                           std::function<std::vector<StatusRow>()> rows, int periodMs)
    : m_log(log), m_store(store), m_serviceName(std::move(serviceName)), m_rows(std::move(rows)),
      m_periodMs(periodMs), m_timer(clock.createTimer([this] { write(true); })) {}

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
    if (running)
        m_timer->start(m_periodMs);
}

} // namespace mis::sms
