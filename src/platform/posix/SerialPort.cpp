#include "platform/SerialPort.h"

#include <QMetaObject>
#include <QSerialPort>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace mis::platform {
namespace {

constexpr const char* kInUse = ": in use by another program";

class PosixSerialPort : public SerialPort {
  public:
    PosixSerialPort() {
        m_port.setBaudRate(QSerialPort::Baud9600);
        m_port.setDataBits(QSerialPort::Data8);
        m_port.setParity(QSerialPort::NoParity);
        m_port.setStopBits(QSerialPort::OneStop);
        m_port.setFlowControl(QSerialPort::NoFlowControl);
        QObject::connect(&m_port, &QSerialPort::readyRead, [this] {
            if (m_onReadyRead)
                m_onReadyRead();
        });
        QObject::connect(&m_port, &QSerialPort::bytesWritten, [this](qint64) {
            if (m_port.bytesToWrite() == 0 && m_onWritten)
                m_onWritten();
        });
        // A write the event loop finishes may fail long after write() returned: the device is
        // gone or refuses, and the link hears of it as of a read that failed.
        QObject::connect(&m_port, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError) {
            if (deviceFailed() && m_port.isOpen() && m_onLost)
                m_onLost();
        });
    }

    ~PosixSerialPort() override { close(); }

    void setReadyRead(std::function<void()> onReadyRead) override { m_onReadyRead = std::move(onReadyRead); }
    void setLost(std::function<void()> onLost) override { m_onLost = std::move(onLost); }
    void setWritten(std::function<void()> onWritten) override { m_onWritten = std::move(onWritten); }

    bool open(const std::string& device) override {
        close();
        m_port.clearError();
        m_port.setPortName(QString::fromStdString(device));
        // Taken for this process alone, so that a second SMS service never shares the modem.
        // Qt's lock file refuses a second opener through Qt before it touches the device; flock
        // on the open device refuses any opener that asks for it, root included, and TIOCEXCL
        // any other open of the terminal, but not one by root.
        if (!m_port.open(QIODevice::ReadWrite)) {
            // A device this process may open that Qt still refuses on permission: its lock file.
            const bool held =
                m_port.error() == QSerialPort::PermissionError && ::access(device.c_str(), R_OK | W_OK) == 0;
            m_error = device + (held ? kInUse : ": " + m_port.errorString().toStdString());
            return false;
        }
        if (::flock(m_port.handle(), LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            m_port.close();
            m_error = device + (err == EWOULDBLOCK ? kInUse : ": " + std::string(std::strerror(err)));
            return false;
        }
        ::ioctl(m_port.handle(), TIOCEXCL);
        // A pseudo-terminal has no such lines; the refusal is harmless there.
        m_port.setDataTerminalReady(false);
        m_port.setRequestToSend(false);
        return true;
    }

    // The lock goes with the descriptor. The terminal may outlive it (a pseudo-terminal's other
    // side keeps it), and the next opener must not find it barred.
    void close() override {
        if (!m_port.isOpen()) // closing a closed port would report an error
            return;
        ::ioctl(m_port.handle(), TIOCNXCL);
        m_port.close();
    }

    bool isOpen() const override { return m_port.isOpen(); }
    std::string readAll() override { return m_port.readAll().toStdString(); }
    std::string errorText() const override { return m_error; }

    // The descriptor is non-blocking. What the device takes now goes at once; the rest waits in
    // QSerialPort, which hands it on from its write notifier in the event loop as the device
    // takes it. Bytes go to the descriptor directly only while nothing waits, so they keep their
    // order. A device that already failed (its read or an earlier write did) refuses them here,
    // while the caller still holds them.
    bool write(std::string_view bytes) override {
        if (!m_port.isOpen())
            return failed("the port is not open");
        if (deviceFailed())
            return failed(m_port.errorString().toStdString());
        size_t done = 0;
        while (m_port.bytesToWrite() == 0 && done < bytes.size()) {
            const ssize_t n = ::write(m_port.handle(), bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                const int err = errno;
                m_error = std::strerror(err);
                if (err == EIO || err == ENXIO || err == ENODEV || err == EBADF)
                    close(); // gone: later writes fail at once
                return false;
            }
            break; // the device takes nothing more now
        }
        if (done == bytes.size()) {
            // Said from the event loop, as the notifier would.
            QMetaObject::invokeMethod(
                &m_port,
                [this] {
                    if (m_port.isOpen() && m_port.bytesToWrite() == 0 && m_onWritten)
                        m_onWritten();
                },
                Qt::QueuedConnection);
            return true;
        }
        const auto rest = static_cast<qint64>(bytes.size() - done);
        if (m_port.write(bytes.data() + done, rest) != rest)
            return failed(m_port.errorString().toStdString());
        return true;
    }

    size_t bytesToWrite() const override {
        return m_port.isOpen() ? static_cast<size_t>(m_port.bytesToWrite()) : 0;
    }

  private:
    // The errors that mean the device is gone or refuses (the lost callback has run).
    bool deviceFailed() const {
        const auto e = m_port.error();
        return e == QSerialPort::ResourceError || e == QSerialPort::ReadError || e == QSerialPort::WriteError;
    }

    // What the port did not take is dropped, or the port would try it again on every pass of
    // the event loop. A device that has gone away is closed: later writes fail at once.
    bool failed(const std::string& what) {
        m_error = what;
        if (m_port.isOpen()) {
            const bool gone = m_port.error() == QSerialPort::ResourceError;
            m_port.clear(QSerialPort::Output);
            if (gone || m_port.error() == QSerialPort::ResourceError)
                close();
        }
        return false;
    }

    QSerialPort m_port;
    std::function<void()> m_onReadyRead;
    std::function<void()> m_onLost;
    std::function<void()> m_onWritten;
    std::string m_error;
};

} // namespace

std::string SerialPort::devicePath(const std::string& portName) {
    if (portName.find('/') != std::string::npos)
        return portName;
    if (portName.size() > 3 && std::toupper(static_cast<unsigned char>(portName[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(portName[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(portName[2])) == 'M') {
        const std::string digits = portName.substr(3);
        bool allDigits = digits.size() <= 4;
        for (char c : digits)
            allDigits = allDigits && std::isdigit(static_cast<unsigned char>(c));
        if (allDigits && std::stoi(digits) >= 1)
            return "/dev/ttyS" + std::to_string(std::stoi(digits) - 1); // COM1 is the first port
    }
    return portName;
}

std::unique_ptr<SerialPort> SerialPort::create() {
    return std::make_unique<PosixSerialPort>();
}

} // namespace mis::platform
