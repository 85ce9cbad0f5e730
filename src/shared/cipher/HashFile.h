#pragma once
#include "shared/cipher/HashFunction.h"

#include <string>

namespace mis {

// Messages of the workbench's Hash button.
inline constexpr const char* kMsgHashEnterInFile = "Please enter a in filename";
inline constexpr const char* kMsgHashCannotOpen = "Unable to open file";
inline constexpr const char* kMsgHashCannotRead = "Unable to read file";

// The digest of a file (native path encoding), fed in pieces of 8192 bytes; Error with one of
// the messages above.
std::string hashFile(HashFunction& hash, const std::string& path);

// "$" followed by the digest bytes as upper-case hex, in order.
std::string digestText(const std::string& digest);

} // namespace mis
