#include "shared/backup/ClientError.h"

#include "shared/Gbk.h"
#include "shared/GbkChars.h"

#include <vector>

namespace mis::backup {
namespace {

bool validUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
        if (n == 9 || i + n >= s.size() + (n == 0 ? 1 : 0))
            return false;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n + 1;
    }
    return true;
}

// Byte length of the character starting at s[i].
size_t charLength(const std::string& s, size_t i, bool utf8) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!utf8)
        return gbkCharLength(s, i);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
    return i + n <= s.size() ? n : s.size() - i;
}

std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool isErrorLine(const std::string& line) {
    if (line.rfind("ERROR", 0) == 0)
        return true;
    std::string lower = line;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower.find("error") != std::string::npos;
}

} // namespace

std::string clientErrorExcerpt(const std::string& output, size_t maxLines, size_t maxChars) {
    const bool utf8 = validUtf8(output);
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < output.size()) {
        const size_t nl = output.find('\n', pos);
        std::string line =
            trimmed(output.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        pos = nl == std::string::npos ? output.size() : nl + 1;
        if (!line.empty())
            lines.push_back(std::move(line));
    }
    size_t first = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (isErrorLine(lines[i])) {
            first = i;
            break;
        }
    }
    std::string out;
    for (size_t i = first; i < lines.size() && i < first + maxLines; ++i) {
        const std::string& line = lines[i];
        size_t end = 0, chars = 0;
        while (end < line.size() && chars < maxChars) {
            end += charLength(line, end, utf8);
            ++chars;
        }
        if (!out.empty())
            out += '\n';
        out += line.substr(0, end);
        if (end < line.size())
            out += "...";
    }
    return out;
}

std::string clientWordsUtf8(const std::string& words) {
    return validUtf8(words) ? words : gbkToUtf8(words);
}

} // namespace mis::backup
