#pragma once
#include "sms/StatusRow.h"
#include "sms/outgoing/SendLane.h"

#include <memory>
#include <string>
#include <vector>

namespace mis::sms {

// The rows a service writes to the status table now: its own (the sums of its senders' day
// counts), then one per modem. now is local "yyyy-mm-dd hh:mm:ss".
std::vector<StatusRow> statusRows(const std::string& host, const std::string& serviceName, bool running,
                                  const std::vector<std::unique_ptr<SendLane>>& lanes, const std::string& now);

} // namespace mis::sms
