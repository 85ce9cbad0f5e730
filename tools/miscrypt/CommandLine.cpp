#include "CommandLine.h"

#include "shared/Error.h"
#include "shared/Gbk.h"

#include <cctype>

namespace miscrypt {

const std::string& ParsedArgs::value(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end())
        throw UsageError("missing --" + name);
    return it->second;
}

ParsedArgs parseArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                     const std::set<std::string>& flagOptions) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 3 || a.compare(0, 2, "--") != 0) {
            if (a == "--")
                optionsEnded = true;
            else
                parsed.positional.push_back(a);
            continue;
        }
        std::string name = a.substr(2);
        std::string value;
        const size_t eq = name.find('=');
        const bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            value = name.substr(eq + 1);
            name.erase(eq);
        }
        if (valueOptions.count(name)) {
            if (!inlineValue) {
                if (i + 1 >= args.size())
                    throw UsageError("--" + name + " needs a value");
                value = args[++i];
            }
            parsed.values[name] = value;
        } else if (flagOptions.count(name) && !inlineValue) {
            parsed.flags.insert(name);
        } else {
            throw UsageError("unknown option --" + name);
        }
    }
    return parsed;
}

int indexOption(const ParsedArgs& parsed) {
    const std::string& text = parsed.value("index");
    size_t used = 0;
    int index = 0;
    try {
        index = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size())
        throw UsageError("--index needs a whole number, not \"" + text + "\"");
    return index;
}

std::string utf8ArgToGbk(const std::string& utf8, const std::string& what) {
    std::string gbk;
    if (!mis::utf8ToGbkStrict(utf8, gbk))
        throw mis::Error(what + " is not valid UTF-8 or holds characters that GBK cannot represent");
    return gbk;
}

std::string toHex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string fromHex(const std::string& hex) {
    if (hex.size() % 2 != 0)
        throw mis::Error("hex text has an odd number of digits");
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(hex[i])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
            throw mis::Error("\"" + hex.substr(i, 2) + "\" is not a hex byte");
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

} // namespace miscrypt
