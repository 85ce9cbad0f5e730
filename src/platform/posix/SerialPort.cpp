#include "platform/SerialPort.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace mis::platform {
namespace {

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
        QObject::connect(&m_port, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) {
            if ((e == QSerialPort::ResourceError || e == QSerialPort::ReadError) && m_port.isOpen() &&
                m_onLost)
                m_onLost();
        });
    }

    ~PosixSerialPort() override { close(); }

    void setReadyRead(std::function<void()> onReadyRead) override { m_onReadyRead = std::move(onReadyRead); }
    void setLost(std::function<void()> onLost) override { m_onLost = std::move(onLost); }

    bool open(const std::string& device) override {
        close();
        m_port.clearError();
        // The device is taken for this process alone before its line is touched, so that a
        // second SMS service neither shares the modem nor changes its settings. The lock lives
        // on a descriptor of its own, held for as long as the port is open: flock refuses every
        // other opener that asks, root included; TIOCEXCL (below) refuses any other open of the
        // terminal, but not one by root.
        const int lock = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (lock < 0)
            return openFailed(device, errno);
        if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(lock);
            return openFailed(device, err);
        }
        m_lock = lock;
        m_port.setPortName(QString::fromStdString(device));
        if (!m_port.open(QIODevice::ReadWrite)) {
            m_error = device + ": " + m_port.errorString().toStdString();
            close();
            return false;
        }
        ::ioctl(m_lock, TIOCEXCL); // after the port's own open, which it would refuse too
        // A pseudo-terminal has no such lines; the refusal is harmless there.
        m_port.setDataTerminalReady(false);
        m_port.setRequestToSend(false);
        return true;
    }

    void close() override {
        m_port.close();
        if (m_lock >= 0) {
            // The terminal may outlive this descriptor (a pseudo-terminal's other side keeps it),
            // and the next opener must not find it barred.
            ::ioctl(m_lock, TIOCNXCL);
            ::close(m_lock);
            m_lock = -1;
        }
    }

    bool isOpen() const override { return m_port.isOpen(); }
    std::string readAll() override { return m_port.readAll().toStdString(); }
    std::string errorText() const override { return m_error; }

    bool write(std::string_view bytes, int timeoutMs) override {
        m_port.clearError();
        const auto size = static_cast<qint64>(bytes.size());
        if (m_port.write(bytes.data(), size) != size)
            return failed(m_port.errorString().toStdString());
        QElapsedTimer clock;
        clock.start();
        while (m_port.isOpen() && m_port.bytesToWrite() > 0 && !portFailed()) {
            m_port.flush();
            if (m_port.bytesToWrite() == 0 || clock.elapsed() > timeoutMs)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!m_port.isOpen() || m_port.bytesToWrite() > 0 || portFailed())
            return failed(m_port.isOpen() && !portFailed() ? "write timed out"
                                                           : m_port.errorString().toStdString());
        return true;
    }

  private:
    bool openFailed(const std::string& device, int err) {
        m_error = device + (err == EWOULDBLOCK || err == EBUSY ? ": in use by another program"
                                                               : ": " + std::string(std::strerror(err)));
        return false;
    }

    bool portFailed() const {
        const auto e = m_port.error();
        return e != QSerialPort::NoError && e != QSerialPort::UnsupportedOperationError;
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
    int m_lock = -1; // the device's flock, held while the port is open
    std::function<void()> m_onReadyRead;
    std::function<void()> m_onLost;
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
