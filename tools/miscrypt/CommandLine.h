#pragma once
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace miscrypt {

// Wrong usage: the message goes to stderr with the command's usage line, exit code 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Options "--name value" / "--name=value" and flags "--name", anywhere among the positional
// arguments; "--" ends the options.
struct ParsedArgs {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    std::vector<std::string> positional;

    bool has(const std::string& flag) const { return flags.count(flag) != 0; }
    const std::string& value(const std::string& name) const; // UsageError when missing
};

ParsedArgs parseArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                     const std::set<std::string>& flagOptions);

// "--index N": an integer; the range is the cipher's to check.
int indexOption(const ParsedArgs& parsed);

// Command-line text (UTF-8) to the core's GBK bytes; Error naming what when it cannot be.
std::string utf8ArgToGbk(const std::string& utf8, const std::string& what);

std::string toHex(const std::string& bytes);
std::string fromHex(const std::string& hex); // Error on odd length or a non-hex digit

} // namespace miscrypt
