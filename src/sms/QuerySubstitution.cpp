/*
 * Places a query command's parameter into its configured SQL by walking the GBK text one whole
 * character at a time through a small state machine over code, quoted literals, quoted identifiers
 * and comments. For each occurrence of the parameter word, substituteParameter chooses how the
 * value goes in: the caller's escaped text, that text in single quotes, the bare parameter when it
 * is a plain number, or an identifier form built by wholeCharacters and replaceAllGbk.
 */
#include "sms/QuerySubstitution.h"

#include "shared/GbkChars.h"

namespace mis::sms {
namespace {

bool isLead(char c) {
    return isGbkLeadByte(static_cast<unsigned char>(c));
}

bool isTrail(char c) {
    return isGbkTrailByte(static_cast<unsigned char>(c));
}

// Digits with at most one decimal point inside: a value that SQL takes bare where a quoted one
// is refused ("limit 5"), and that cannot change a statement.
bool isPlainNumber(std::string_view s) {
    // Only the first point is split on, so "1.2.3" fails because "2.3" holds a point. "5" and
    // "1.5" pass, while ".5" and "5." fail because each side must have a digit.
    const size_t point = s.find('.');
    auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (point == std::string_view::npos)
        return digits(s);
    return digits(s.substr(0, point)) && digits(s.substr(point + 1));
}

} // namespace

std::string replaceAllGbk(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    size_t from = 0;
    // An empty what would match everywhere, so it stops the loop and text is returned whole. Each
    // search resumes after the last match, so inserted text is never searched again: "a`b" with
    // "`" to "``" gives "a``b".
    for (size_t at; !what.empty() && (at = findGbk(text, what, from)) != std::string_view::npos;
         from = at + what.size())
        out.append(text.substr(from, at - from)).append(with);
    out.append(text.substr(from));
    return out;
}

std::string wholeCharacters(std::string_view text) {
    // The server reads a lead byte and the byte after it as one character whatever that byte is
    // (a closing quote or backtick of the statement, say), when it is a valid trail byte.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!isLead(text[i])) {
            out += text[i];
        } else if (i + 1 < text.size() && isTrail(text[i + 1])) {
            out.append(text.substr(i, 2));
            ++i;
        }
    }
    return out;
}

std::string substituteParameter(std::string_view sql, std::string_view parameter,
                                std::string_view escapedParameter) {
    const std::string_view word = kParameterWord;
    // Built once before the loop, because the identifier form is the same for every backtick
    // occurrence.
    std::string identifier = replaceAllGbk(wholeCharacters(parameter), "`", "``");
    const bool bare = isPlainNumber(parameter);

    enum class In { Code, Single, Double, Backtick, LineComment, BlockComment } in = In::Code;
    std::string out;
    for (size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
        // The loop steps by whole characters, so a match here always starts on a character
        // boundary, never inside a two-byte character.
        const bool atWord = sql.compare(i, word.size(), word) == 0;
        switch (in) {
        case In::Code:
            if (atWord && bare) {
                out.append(parameter);
                i += word.size();
                continue;
            }
            if (atWord) {
                out.append("'").append(escapedParameter).append("'");
                i += word.size();
                continue;
            }
            if (c == '\'')
                in = In::Single;
            else if (c == '"')
                in = In::Double;
            else if (c == '`')
                in = In::Backtick;
            else if (c == '#' || (c == '-' && next == '-' &&
                                  (i + 2 >= sql.size() ||
                                   std::string_view(" \t\r\n").find(sql[i + 2]) != std::string_view::npos)))
                in = In::LineComment;
            else if (c == '/' && next == '*') {
                in = In::BlockComment;
                out.append("/*");
                i += 2;
                continue;
            }
            break;
        case In::Single:
        case In::Double: {
            const char quote = in == In::Single ? '\'' : '"';
            if (atWord) {
                out.append(escapedParameter);
                i += word.size();
                continue;
            }
            if (c == '\\' && i + 1 < sql.size()) { // an escaped character stays inside
                // The backslash takes the whole next character, one or two bytes, so an escaped
                // quote does not end the literal and a two-byte character is not split.
                const size_t n = 1 + gbkCharLength(sql, i + 1);
                out.append(sql.substr(i, n));
                i += n;
                continue;
            }
            // A doubled quote is a quote inside the literal and keeps the state.
            if (c == quote && next == quote) {
                out.append(2, quote);
                i += 2;
                continue;
            }
            if (c == quote)
                in = In::Code;
            break;
        }
        case In::Backtick:
            if (atWord) {
                out.append(identifier);
                i += word.size();
                continue;
            }
            if (c == '`' && next == '`') {
                out.append("``");
                i += 2;
                continue;
            }
            if (c == '`')
                in = In::Code;
            break;
        // Inside comments the word is copied unchanged; only a LF ends a line comment.
        case In::LineComment:
            if (c == '\n')
                in = In::Code;
            break;
        case In::BlockComment:
            if (c == '*' && next == '/') {
                in = In::Code;
                out.append("*/");
                i += 2;
                continue;
            }
            break;
        }
        // Every other byte is copied as part of its whole GBK character, so a trail byte equal to
        // a quote, backtick or backslash never changes the state.
        const size_t n = gbkCharLength(sql, i);
        out.append(sql.substr(i, n));
        i += n;
    }
    return out;
}

} // namespace mis::sms
