#pragma once
#include <algorithm>
#include <string_view>

namespace mis::sms {

// Comparisons of modem text without regard to ASCII letter case; other bytes (GBK) compare as
// they are.
inline char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool startsNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), s.begin(),
                      [](char a, char b) { return asciiUpper(a) == asciiUpper(b); });
}

inline bool equalsNoCase(std::string_view s, std::string_view word) {
    return s.size() == word.size() && startsNoCase(s, word);
}

inline bool containsNoCase(std::string_view s, std::string_view part) {
    for (size_t i = 0; i + part.size() <= s.size(); ++i)
        if (startsNoCase(s.substr(i), part))
            return true;
    return false;
}

} // namespace mis::sms
