#include "sms/ModemPortName.h"

#include <QtGlobal>
#include <cctype>

namespace mis::sms {

std::string modemDevicePath(const std::string& commPort) {
    if (commPort.find('/') != std::string::npos)
        return commPort;
#ifdef Q_OS_WIN
    return commPort; // the serial port opens "\\.\COMn" itself, so names above COM9 work
#else
    if (commPort.size() > 3 && std::toupper(static_cast<unsigned char>(commPort[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(commPort[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(commPort[2])) == 'M') {
        const std::string digits = commPort.substr(3);
        bool allDigits = digits.size() <= 4;
        for (char c : digits)
            allDigits = allDigits && std::isdigit(static_cast<unsigned char>(c));
        if (allDigits && std::stoi(digits) >= 1)
            return "/dev/ttyS" + std::to_string(std::stoi(digits) - 1); // COM1 is the first port
    }
    return commPort;
#endif
}

} // namespace mis::sms
