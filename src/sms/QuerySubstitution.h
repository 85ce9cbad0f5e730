#pragma once
#include <string>
#include <string_view>

// Where the parameter of a query command goes in its configured SQL: pure text functions over
// GBK bytes, apart from the database so that they are tested and fuzzed on their own.
namespace mis::sms {

// The word of the configured SQL that the parameter replaces: "参数" in GBK.
inline constexpr std::string_view kParameterWord = "\xB2\xCE\xCA\xFD";

// The configured SQL with every "参数" replaced: inside a quoted literal by escapedParameter,
// outside any literal by escapedParameter in single quotes, or by the parameter itself when
// it is a plain number (digits, at most one decimal point inside); inside a quoted identifier
// by the parameter's whole characters with its backticks doubled; inside a comment the word
// stays. Does not throw.
std::string substituteParameter(std::string_view sql, std::string_view parameter,
                                std::string_view escapedParameter);

// text without the GBK lead bytes that no valid trail byte follows.
std::string wholeCharacters(std::string_view text);

// text with every what that starts on a character boundary replaced by with.
std::string replaceAllGbk(std::string_view text, std::string_view what, std::string_view with);

} // namespace mis::sms
