#pragma once
#include <string>

namespace mis::sms {

// The serial device of a configured port name. "COMn" (any letter case, n from 1) is the n-th
// serial port of the machine; a name holding "/" is a device path as it stands (a
// pseudo-terminal, a USB modem); anything else is handed to the serial port as it is.
std::string modemDevicePath(const std::string& commPort);

} // namespace mis::sms
