#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace mis::sms::spool_text {

// The text conventions of the service's durable files (the receive spool, the outgoing journal):
// one record a line, ended by LF, fields separated by a TAB. In text fields the bytes "\", TAB,
// CR, LF and the other control bytes are written as "\\", "\t", "\r", "\n" and "\xHH"; all other
// bytes (GBK text) as they are.

std::string escape(std::string_view s);
// False for a field that escape() cannot have written.
bool unescape(std::string_view s, std::string& out);

std::vector<std::string_view> split(std::string_view line, char sep);

// The whole file; a missing file reads as empty. Raises mis::Error when it cannot be read.
std::string readFile(const std::string& path);

// The complete lines of a file, without their LF: a last line without its LF is a record cut off
// by a crash and is left out.
std::vector<std::string_view> completeLines(std::string_view bytes);

} // namespace mis::sms::spool_text
