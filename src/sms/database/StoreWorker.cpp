#include "sms/database/StoreWorker.h"

#include <algorithm>

namespace mis::sms {

void StoreWorker::noteResult(bool ok, bool down) {
    if (ok) {
        m_backoffMs = 0;
        m_retryAtMs.reset();
        return;
    }
    if (!down)
        return; // the server answers; a refused statement says nothing of the next one
    m_backoffMs = m_backoffMs == 0 ? kFirstBackoffMs : std::min(m_backoffMs * 2, kMaxBackoffMs);
    m_retryAtMs = m_clock.nowMs() + m_backoffMs;
}

} // namespace mis::sms
