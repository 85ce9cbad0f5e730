#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The text side of IniFile: a value read from, or written into, the contents of an INI file with
// the private-profile semantics that IniFile describes. Bytes in, bytes out, no file.
namespace mis::ini {

inline constexpr std::size_t kMaxValueBytes = 2047; // the readers use a 2048-byte buffer

// The value of key in the first section called section: blanks around it and one pair of
// enclosing quotes removed, at most kMaxValueBytes of it. nullopt when the section or the key is
// missing.
std::optional<std::string> readValue(std::string_view text, const std::string& section,
                                     const std::string& key);

// text with "key=value" in place of the key's first line in the section, or added at the end of
// the section (or of a new section at the end). Every other line stays; lines end with CR LF; a
// UTF-8 byte order mark stays.
std::string withValue(std::string_view text, const std::string& section, const std::string& key,
                      const std::string& value);

} // namespace mis::ini
