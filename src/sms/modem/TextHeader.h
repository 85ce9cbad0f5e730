#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The header line of a text-format report with full parameters (3GPP TS 27.005 3.4.1 and 4.1,
// AT+CSDH=1):
//   +CMT:  <oa>,[<alpha>],<scts>[,<tooa>,<fo>,<pid>,<dcs>,<sca>,<tosca>,<length>]
//   +CMGR: <stat>,<oa>,[<alpha>],<scts>[,<tooa>,<fo>,<pid>,<dcs>,<sca>,<tosca>,<length>]
//   +CMGL: <index>,<stat>,<oa>,[<alpha>],[<scts>][,<tooa>,<length>]  (or the +CMGR set)
namespace mis::sms {

struct TextHeader {
    std::string sender;            // <oa> without its quotes
    std::string stamp;             // <scts> without its quotes: "yy/MM/dd,hh:mm:ss+zz"
    std::optional<int> firstOctet; // <fo> when the header carries it
    std::optional<int> dcs;        // <dcs> when the header carries it
};

// The fields after the tag: commas separate them except inside double quotes, and the quotes
// around a field are removed ("a,b" is one field). Blanks after a separator are dropped.
std::vector<std::string> SplitHeaderFields(std::string_view afterTag);

// Reads a "+CMT:", "+CMGR:" or "+CMGL:" header (tag in any letter case). nullopt when the tag is
// none of these or the header ends before the time stamp. Does not throw.
std::optional<TextHeader> ParseTextHeader(std::string_view mesg);

// What a data coding scheme says of the body's alphabet (3GPP TS 23.038 4).
enum class Alphabet { Gsm7, EightBit, Ucs2, Reserved };
Alphabet AlphabetOf(int dcs);

} // namespace mis::sms
