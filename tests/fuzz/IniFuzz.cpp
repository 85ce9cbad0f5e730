// The INI reader and writer take whatever an administrator or another program left in MIS.ini.
// Input: the file's text, then optionally section, key and value, each after a 0x00 byte.
// Reading never fails; a value written is read back as written, and writing it again changes
// nothing.
#include "shared/IniText.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string_view takePiece(std::string_view& input) {
    const size_t cut = input.find('\0');
    const std::string_view piece = input.substr(0, cut);
    input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    return piece;
}

bool hasLineEnd(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

bool blankAtEnds(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return !s.empty() && (blank(s.front()) || blank(s.back()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view text = takePiece(input);
    const std::string section(input.empty() ? std::string_view("Server") : takePiece(input));
    const std::string key(input.empty() ? std::string_view("ServerIP") : takePiece(input));
    const std::string value(input.empty() ? std::string_view("v") : takePiece(input));

    if (auto v = mis::ini::readValue(text, section, key); v && v->size() > mis::ini::kMaxValueBytes)
        std::abort();

    const std::string written = mis::ini::withValue(text, section, key, value);

    // Names and values that a line can carry as they are: a section name without ']', a key
    // that is no comment or header and has no '=', no line ends. (Others give lines that no
    // reader, the system's included, finds again.)
    const bool sectionFits =
        !hasLineEnd(section) && section.find(']') == std::string::npos && !blankAtEnds(section);
    const bool keyFits = !key.empty() && !hasLineEnd(key) && key.find('=') == std::string::npos &&
                         key.front() != ';' && key.front() != '[' && !blankAtEnds(key);
    if (!sectionFits || !keyFits || hasLineEnd(value))
        return 0;
    if (mis::ini::withValue(written, section, key, value) != written)
        std::abort();

    // A value that the reader neither trims nor unquotes nor cuts comes back as written.
    const bool quoted =
        value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    if (!blankAtEnds(value) && !quoted && value.size() <= mis::ini::kMaxValueBytes &&
        mis::ini::readValue(written, section, key) != value)
        std::abort();
    return 0;
}
