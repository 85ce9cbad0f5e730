#include "sms/ModemPortName.h"

#include "platform/SerialPort.h"

namespace mis::sms {

std::string modemDevicePath(const std::string& commPort) {
    return platform::SerialPort::devicePath(commPort);
}

} // namespace mis::sms
