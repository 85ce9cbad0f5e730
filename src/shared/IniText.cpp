#include "shared/IniText.h"

#include <algorithm>
#include <vector>

namespace mis::ini {
namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

struct Document {
    bool hasBom = false;
    std::vector<std::string> lines; // without line ends
};

bool equalsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

Document parse(std::string_view bytes) {
    Document doc;
    std::string text(bytes);
    if (text.rfind(kUtf8Bom, 0) == 0) {
        doc.hasBom = true;
        text.erase(0, 3);
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        doc.lines.push_back(line);
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
    }
    return doc;
}

// Section header name of a line, or false if the line is not a header.
bool sectionName(const std::string& line, std::string& name) {
    std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[')
        return false;
    size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    name = trim(t.substr(1, close - 1));
    return true;
}

// Key of a "key=value" line, or false for comments and lines without '='.
bool keyOf(const std::string& line, std::string& key, std::string& value) {
    std::string t = trim(line);
    if (t.empty() || t.front() == ';')
        return false;
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    key = trim(line.substr(0, eq));
    value = line.substr(eq + 1);
    return true;
}

// Index range [begin, end) of the lines of the first section called name; begin = header line.
bool findSection(const Document& doc, const std::string& name, size_t& begin, size_t& end) {
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        std::string n;
        if (sectionName(doc.lines[i], n) && equalsNoCase(n, name)) {
            begin = i;
            end = i + 1;
            std::string other;
            while (end < doc.lines.size() && !sectionName(doc.lines[end], other))
                ++end;
            return true;
        }
    }
    return false;
}

std::string unquote(std::string v) {
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
        v = v.substr(1, v.size() - 2);
    return v;
}

} // namespace

std::optional<std::string> readValue(std::string_view text, const std::string& section,
                                     const std::string& key) {
    Document doc = parse(text);
    size_t begin = 0, end = 0;
    if (!findSection(doc, section, begin, end))
        return std::nullopt;
    for (size_t i = begin + 1; i < end; ++i) {
        std::string k, v;
        if (keyOf(doc.lines[i], k, v) && equalsNoCase(k, key)) {
            std::string value = unquote(trim(v));
            // A copy rather than resize(): GCC 12 takes the shrinking resize for a write into the
            // string's inline buffer (-Wstringop-overflow) once the helpers above are inlined.
            if (value.size() > kMaxValueBytes)
                return value.substr(0, kMaxValueBytes);
            return value;
        }
    }
    return std::nullopt;
}

std::string withValue(std::string_view text, const std::string& section, const std::string& key,
                      const std::string& value) {
    Document doc = parse(text);
    // parse() gives no element for the final line end: an empty last element is a blank line of
    // the file, and stays.
    const std::string newLine = key + "=" + value;
    size_t begin = 0, end = 0;
    if (findSection(doc, section, begin, end)) {
        bool replaced = false;
        for (size_t i = begin + 1; i < end; ++i) {
            std::string k, v;
            if (keyOf(doc.lines[i], k, v) && equalsNoCase(k, key)) {
                doc.lines[i] = newLine;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            // After the section's last non-blank line, so blank separators stay where they are.
            size_t at = end;
            while (at > begin + 1 && trim(doc.lines[at - 1]).empty())
                --at;
            doc.lines.insert(doc.lines.begin() + static_cast<long>(at), newLine);
        }
    } else {
        if (!doc.lines.empty() && !trim(doc.lines.back()).empty())
            doc.lines.emplace_back();
        doc.lines.push_back("[" + section + "]");
        doc.lines.push_back(newLine);
    }

    std::string out = doc.hasBom ? kUtf8Bom : "";
    for (const std::string& line : doc.lines)
        out += line + "\r\n";

    return out;
}

} // namespace mis::ini
