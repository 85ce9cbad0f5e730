/*
 * Returns the first information line whose start matches a prefix, ignoring ASCII case.
 */
#include "sms/modem/AtAnswer.h"

#include "sms/modem/AsciiCase.h"

namespace mis::sms {

std::string AtAnswer::infoLine(std::string_view prefix) const {
    for (const std::string& line : info)
        if (startsNoCase(line, prefix))
            return line;
    return {};
}

} // namespace mis::sms
