// The serial port: the device a configured modem port name ("COM1") opens, and a port taken by
// one opener alone.
#include "platform/SerialPort.h"

#include "support/CoreApp.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

#ifndef _WIN32
#include "platform/PseudoTerminal.h"

#include <QCoreApplication>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#else
#include <QFile>
#endif

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using mis::platform::SerialPort;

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
        EXPECT_EQ(SerialPort::devicePath(name), device) << name;
}

#ifndef _WIN32
// A write hands its bytes to the port and returns: a device that takes nothing (nobody reads
// the far end of the terminal) leaves them waiting in the port, and nothing fails. Once the far
// end reads, the event loop hands the rest on, in order, and the port says all have left.
TEST(SerialPortWrite, ReturnsAtOnceAndSaysWhenTheDeviceHasTakenEverything) {
    mis::test::coreApp();
    auto terminal = mis::platform::PseudoTerminal::open();
    auto port = SerialPort::create();
    ASSERT_TRUE(port->open(terminal->devicePath())) << port->errorText();
    int allWritten = 0;
    port->setWritten([&] { ++allWritten; });
    std::string bytes;
    for (int i = 0; bytes.size() < 1024 * 1024; ++i)
        bytes += std::to_string(i) + "\r";
    ASSERT_TRUE(port->write(bytes)) << port->errorText(); // more than a terminal holds
    EXPECT_GT(port->bytesToWrite(), 0u);
    EXPECT_EQ(allWritten, 0);

    std::string got;
    for (int idle = 0; got.size() < bytes.size() && idle < 100;) {
        QCoreApplication::processEvents();
        const std::string more = terminal->read(20);
        idle = more.empty() ? idle + 1 : 0;
        got += more;
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size() << " bytes arrived";
    EXPECT_EQ(port->bytesToWrite(), 0u);
    EXPECT_GE(allWritten, 1);
}

// Two services configured for one modem: the second open is refused while the first holds the
// port (root too, whom the terminal's own exclusive mode does not stop), and the port is free
// again once it is closed, or once the port that held it is gone.
TEST(SerialPortExclusive, SecondOpenerIsRefusedUntilTheFirstCloses) {
    mis::test::coreApp();
    auto terminal = mis::platform::PseudoTerminal::open();
    const std::string device = terminal->devicePath();
    auto first = SerialPort::create();
    auto second = SerialPort::create();
    ASSERT_TRUE(first->open(device)) << first->errorText();

    EXPECT_FALSE(second->open(device));
    EXPECT_FALSE(second->isOpen());
    EXPECT_EQ(second->errorText(), device + ": in use by another program");
    // The refused opener changed nothing: the holder still talks to the far end.
    ASSERT_TRUE(first->write("AT\r")) << first->errorText();
    EXPECT_EQ(terminal->read(5000), "AT\r");

    first->close();
    ASSERT_TRUE(second->open(device)) << second->errorText();
    EXPECT_FALSE(first->open(device));
    EXPECT_EQ(first->errorText(), device + ": in use by another program");

    second.reset(); // a port that goes away without close() lets go too
    EXPECT_TRUE(first->open(device)) << first->errorText();
    // Opening again while open lets go of the old device first.
    EXPECT_TRUE(first->open(device)) << first->errorText();
}

// A program that opens the device without Qt (no lock file) but locks it, as the port does:
// each refuses the other.
TEST(SerialPortExclusive, ProgramLockingTheDeviceItselfIsRespectedAndRefused) {
    mis::test::coreApp();
    auto terminal = mis::platform::PseudoTerminal::open();
    const std::string device = terminal->devicePath();
    auto lockedOpen = [&] {
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    };
    const int other = lockedOpen();
    ASSERT_GE(other, 0);
    auto port = SerialPort::create();
    EXPECT_FALSE(port->open(device));
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(port->errorText(), device + ": in use by another program");

    ::close(other);
    ASSERT_TRUE(port->open(device)) << port->errorText();
    EXPECT_EQ(lockedOpen(), -1) << "the port does not hold the device's lock";
    port->close();
    const int again = lockedOpen();
    EXPECT_GE(again, 0) << "the lock outlived close()";
    ::close(again);
}

TEST(SerialPortExclusive, DeviceThatIsNotThereSaysSo) {
    mis::test::TempDir dir;
    auto port = SerialPort::create();
    EXPECT_FALSE(port->open(dir.file("ttyNone")));
    EXPECT_EQ(port->errorText(), dir.file("ttyNone") + ": No such file or directory");
}
#else
// wine does not honour the sharing mode for a serial device: a second open of "COMn" is granted
// there (on Windows it is refused with "access denied"). What it shows is the refusal of a
// device another program holds, and how the port reports it; a file stands in for the device,
// which then fails as no serial device once it is free.
TEST(SerialPortExclusive, DeviceHeldElsewhereIsReportedInUse) {
    mis::test::coreApp();
    mis::test::TempDir dir;
    const std::string device = dir.file("COM held");
    mis::test::writeFile(device, "");
    QFile holder(QString::fromStdString(device));
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
    auto port = SerialPort::create();
    EXPECT_FALSE(port->open(device));
    EXPECT_NE(port->errorText().find(device + ": in use by another program"), std::string::npos)
        << port->errorText();

    holder.close();
    EXPECT_FALSE(port->open(device));
    EXPECT_EQ(port->errorText().find("in use"), std::string::npos) << port->errorText();
}
#endif

} // namespace
