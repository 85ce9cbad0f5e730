#pragma once
#include "shared/Clock.h"
#include "sms/DayCounts.h"
#include "sms/ModemLink.h"
#include "sms/ModemTransport.h"
#include "sms/SmsStore.h"
#include "sms/Transport.h"

#include <memory>
#include <optional>

namespace mis::sms {

// One sender of the pass: a modem of the pool, or the HTTP gateway.
struct SendLane {
    std::unique_ptr<ModemLink> link; // null for the gateway
    std::unique_ptr<ModemTransport> modemTransport;
    Transport* transport = nullptr;
    std::unique_ptr<ClockTimer> rowTimer; // the pause after a row, or a wait for the transport
    bool inPass = false;                  // takes rows of the pass in hand
    bool waitingRows = false;             // waits for the pass's next batch
    bool leasing = false;                 // the lease of its next row is being asked for
    bool sending = false;                 // a row of it is with the transport
    // The next row, leased ahead while the last one was sent: it goes when the pause after that
    // one ends.
    std::optional<QueuedMessage> leasedRow;
    qint64 pauseEndsMs = 0;
    DayCounts counts;
};

} // namespace mis::sms
