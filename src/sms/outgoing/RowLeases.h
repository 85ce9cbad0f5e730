#pragma once
#include "sms/ServiceLog.h"
#include "sms/SmsStore.h"
#include "sms/database/StoreWorker.h"

#include <functional>
#include <string>

namespace mis::sms {

// The leases this run takes on rows before their first byte goes out, so that no two services
// send one row. The lease holds by what its statement writes (see SmsStore::leaseRow).
class RowLeases {
  public:
    // holder names this run; seconds is longer than the longest send the settings allow, so
    // that a running send never loses its lease.
    RowLeases(StoreWorker& store, ServiceLog& log, std::string holder, int seconds)
        : m_store(store), m_log(log), m_holder(std::move(holder)), m_seconds(seconds) {}

    const std::string& holder() const { return m_holder; }
    int seconds() const { return m_seconds; }

    // Asks for the row's lease; taken(false): skip it (held elsewhere, abandoned and now
    // recorded, or the database away).
    void take(const QueuedMessage& row, std::function<void(bool taken)> taken);

    // Longer than a send of maxParts parts at its longest, and never under half an hour.
    static int secondsFor(int maxParts);

  private:
    StoreWorker& m_store;
    ServiceLog& m_log;
    const std::string m_holder;
    const int m_seconds;
};

} // namespace mis::sms
