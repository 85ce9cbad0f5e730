/*
 * Reads text-mode SMS report headers and says which alphabet a data coding scheme names.
 * ParseTextHeader checks the tag without regard to case and hands the rest to SplitHeaderFields.
 * It then picks the sender and time stamp at offsets past the fields that only +CMGR and +CMGL
 * carry. First octet and DCS are read only when the full parameter set is present. AlphabetOf
 * works on its own, mapping a DCS byte by its coding group.
 */
#include "sms/modem/TextHeader.h"

#include <charconv>

namespace mis::sms {
namespace {

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only the text is upper-cased, so the prefix must already be upper case, as every tag passed here
// is.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (upper(text[i]) != prefix[i])
            return false;
    return true;
}

// Empty, partly numeric ("12x": from_chars stops before the end), negative-signed junk or
// out-of-range fields give nullopt instead of a partial value.
std::optional<int> number(std::string_view field) {
    int value = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size() || field.empty())
        return std::nullopt;
    return value;
}

} // namespace

std::vector<std::string> SplitHeaderFields(std::string_view s) {
    // Starts with one empty field, so an empty input gives one empty field and "a,,b" gives three.
    std::vector<std::string> fields(1);
    bool quoted = false;
    bool fieldStart = true;
    for (char c : s) {
        // Quote characters are never stored; they only toggle whether commas split, so the comma
        // inside a quoted time stamp stays within one field.
        if (c == '"') {
            quoted = !quoted;
            fieldStart = false;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
            fieldStart = true;
        } else if (c == ' ' && fieldStart && !quoted) {
            // blanks between the separator and the field
        } else {
            fields.back().push_back(c);
            fieldStart = false;
        }
    }
    return fields;
}

std::optional<TextHeader> ParseTextHeader(std::string_view mesg) {
    // Fields in front of <oa> that "+CMT:" does not have.
    size_t leading = 0;
    std::string_view tag;
    if (startsWithNoCase(mesg, "+CMT:"))
        tag = "+CMT:";
    else if (startsWithNoCase(mesg, "+CMGR:"))
        tag = "+CMGR:", leading = 1;
    else if (startsWithNoCase(mesg, "+CMGL:"))
        tag = "+CMGL:", leading = 2;
    else
        return std::nullopt;
    // For +CMGR the fields are <stat>,<oa>,<alpha>,<scts>,…, so leading 1 puts the sender at f[1]
    // and the stamp at f[3].
    const std::vector<std::string> f = SplitHeaderFields(mesg.substr(tag.size()));
    // <oa>, <alpha>, <scts>, then optionally <tooa>, <fo>, <pid>, <dcs>, <sca>, <tosca>, <length>.
    if (f.size() < leading + 3)
        return std::nullopt;
    TextHeader h;
    h.sender = f[leading];
    h.stamp = f[leading + 2];
    // The full set is ten fields from <oa>: <fo> at offset 4, <dcs> at 6. A +CMGL with only
    // <tooa>,<length> has leading+5 fields and leaves both empty.
    if (f.size() >= leading + 10) {
        h.firstOctet = number(f[leading + 4]);
        h.dcs = number(f[leading + 6]);
    }
    return h;
}

Alphabet AlphabetOf(int dcs) {
    if (dcs < 0 || dcs > 0xFF)
        return Alphabet::Reserved;
    const int group = dcs >> 4;
    if (group <= 0x7) { // general data coding (0xxx), also with automatic deletion (01xx)
        // Bits 2–3 choose the alphabet: 0x08 gives (0x08>>2)&3 = 2, Ucs2; 0x04 gives 1, EightBit.
        switch ((dcs >> 2) & 0x3) {
        case 0:
            return Alphabet::Gsm7;
        case 1:
            return Alphabet::EightBit;
        case 2:
            return Alphabet::Ucs2;
        default:
            return Alphabet::Reserved;
        }
    }
    if (group == 0xC || group == 0xD) // message waiting indication, default alphabet
        return Alphabet::Gsm7;
    if (group == 0xE) // message waiting indication, UCS-2
        return Alphabet::Ucs2;
    if (group == 0xF) // data coding / message class
        return (dcs & 0x04) ? Alphabet::EightBit : Alphabet::Gsm7;
    return Alphabet::Reserved; // 1000..1011
}

} // namespace mis::sms
