#pragma once
#include "sms/StatusRow.h"

#include <string>
#include <vector>

namespace mis::sms {

// The status table as "TorvanixSMS /status" prints it: rows as readStatus returns them (GBK,
// by host, service and port) in, UTF-8 text out.

// A service writes its rows every minute; one whose rows are older than two missed writes is
// taken for dead (stopped without a word, hung, or cut off from the database).
constexpr long long kStatusAliveSeconds = 120;
bool statusAlive(const StatusRow& row);

// For a person, in Chinese: one block per service (host, name, running or not answering) with
// its counts of today and a table of its modems.
std::string statusReportText(const std::vector<StatusRow>& rows);

// For scripts: a JSON array with one object per row, keyed by the table's column names, numbers
// as numbers, null for an unknown signal or registration and for a time not reached yet, plus
// "age_seconds" and "alive".
std::string statusReportJson(const std::vector<StatusRow>& rows);

} // namespace mis::sms
