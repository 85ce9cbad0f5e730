// The device a configured modem port name ("COM1") opens.
#include "platform/SerialPort.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(SerialPortName, MapsConfiguredNamesToDevices) {
#ifdef _WIN32
    // Windows opens "COMn" itself; every name stands as it is.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"COM1", "COM1"}, {"com12", "com12"}, {"COM0", "COM0"}, {"\\\\.\\COM3", "\\\\.\\COM3"}};
#else
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"COM1", "/dev/ttyS0"}, {"com12", "/dev/ttyS11"}, {"/dev/pts/3", "/dev/pts/3"}, {"COM0", "COM0"},
        {"COMX", "COMX"},       {"ttyUSB0", "ttyUSB0"},   {"COM99999", "COM99999"},
    };
#endif
    for (const auto& [name, device] : cases)
        EXPECT_EQ(mis::platform::SerialPort::devicePath(name), device) << name;
}

} // namespace
