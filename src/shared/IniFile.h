#pragma once
#include "shared/IniText.h"

#include <string>

namespace mis {

// An INI file with the semantics of the Windows private-profile functions, which the management
// application also uses on the same files:
//  - section and key names match without regard to (ASCII) letter case; the first match counts;
//  - a value is read with the blanks around it removed and at most kMaxValueBytes bytes of it seen;
//  - a write replaces only the one value (or adds the key or section) and keeps every other line,
//    comment and the line order; lines are written with CR LF;
//  - the file, the section and the key are created when missing.
// Every call reads the file afresh, so changes by other programs are seen.
class IniFile {
  public:
    static constexpr size_t kMaxValueBytes = ini::kMaxValueBytes;

    explicit IniFile(std::string path);

    const std::string& path() const { return m_path; }

    // A missing file, section or key gives def. Never fails.
    std::string readString(const std::string& section, const std::string& key, const std::string& def) const;

    // Raises mis::Error("Unable to write to <path>") when the file cannot be written; the file is
    // then left as it was.
    void writeString(const std::string& section, const std::string& key, const std::string& value) const;

  private:
    std::string m_path;
};

} // namespace mis
