// The SQL of a query command comes from the configuration and its parameter from any mobile.
// Input: the SQL, then the parameter after a 0x00 byte. The parameter goes in as the connection
// would escape it (a backslash before quotes and backslashes).
#include "sms/QuerySubstitution.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string_view sql = input.substr(0, cut);
    const std::string parameter =
        mis::sms::wholeCharacters(cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1));
    std::string escaped;
    for (char c : parameter) {
        if (c == '\'' || c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }

    const std::string out = mis::sms::substituteParameter(sql, parameter, escaped);
    // Without the word the statement stays as configured.
    if (sql.find(mis::sms::kParameterWord) == std::string_view::npos && out != sql)
        std::abort();
    // Whole characters stay whole: nothing is left for a second pass to change.
    if (mis::sms::wholeCharacters(parameter) != parameter)
        std::abort();
    return 0;
}
