#pragma once
#include <string>

namespace mis {

// MIS.ini beside the programs: section [Server], key ServerIP, the database server's address
// encrypted with the string cipher (index 5). Read by every window program, written by hostpick.

// Messages of the readers (UTF-8).
inline constexpr const char* kMisIniMissingMessage = "找不到MIS.INI或相关的项目已被删除。";
inline constexpr const char* kMisIniDamagedMessage = "找不到MIS.INI或数据已损坏。";

struct StoredServerAddress {
    enum class Status { Ok, Missing, Damaged };
    Status status = Status::Missing;
    std::string address; // GBK, as typed when it was saved
};

std::string misIniPath(const std::string& folder);

// Missing file, section, key or an empty value -> Missing; a value the decoder rejects -> Damaged.
StoredServerAddress readServerAddress(const std::string& folder);

// Encrypts and stores the address; raises mis::Error("Unable to write to <path>") on failure.
void writeServerAddress(const std::string& folder, const std::string& address);

} // namespace mis
