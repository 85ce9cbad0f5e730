#include "platform/SerialPort.h"

#include "platform/win32/WinApi.h"

#include <QMetaObject>
#include <QObject>
#include <QWinEventNotifier>
#include <atomic>
#include <mutex>
#include <thread>

namespace mis::platform {
namespace {

using win32::Handle;

// Reads run on a thread of their own with overlapped I/O: ReadFile returns what is there, the
// bytes go into a buffer, and the thread that created the port hears of them through a queued
// call from its event loop.
// Writes are overlapped too, but nothing waits on them: WriteFile is handed the bytes, and its
// completion event, watched by the event loop, hands on the bytes that came meanwhile and then
// says that all have left. A port that stops taking bytes holds its write until the writer's own
// deadline closes it.
// How long the reader rests after a read that found nothing.
constexpr DWORD kIdlePollMs = 10;

class WindowsSerialPort : public SerialPort {
  public:
    WindowsSerialPort() {
        QObject::connect(&m_writeNotifier, &QWinEventNotifier::activated, &m_receiver,
                         [this](HANDLE) { writeCompleted(); });
    }
    ~WindowsSerialPort() override { close(); }

    void setReadyRead(std::function<void()> onReadyRead) override { m_onReadyRead = std::move(onReadyRead); }
    void setLost(std::function<void()> onLost) override { m_onLost = std::move(onLost); }
    void setWritten(std::function<void()> onWritten) override { m_onWritten = std::move(onWritten); }

    bool open(const std::string& device) override {
        close();
        // "\\.\" lets names past COM9 through; a path given in full stays as it is.
        std::string path = device;
        if (path.find('\\') == std::string::npos && path.find('/') == std::string::npos)
            path = "\\\\.\\" + path;
        Handle h(::CreateFileW(win32::wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
        if (!h) {
            // Share mode 0 takes the port for this process alone; Windows then refuses every
            // other opener of a port with "access denied" (a file held elsewhere: a sharing
            // violation).
            const DWORD err = ::GetLastError();
            if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION)
                return fail(win32::errorText(device + ": in use by another program", err));
            return fail(win32::errorText(device, err));
        }
        ::SetupComm(h.get(), 4096, 4096);
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!::GetCommState(h.get(), &dcb))
            return fail(win32::errorText(device, ::GetLastError()));
        dcb.BaudRate = CBR_9600;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        if (!::SetCommState(h.get(), &dcb))
            return fail(win32::errorText(device, ::GetLastError()));
        // A read returns what is there without waiting for more. The mode that also waits for
        // the first byte (MAXDWORD, MAXDWORD, n) is not honoured everywhere: wine waits for the
        // whole buffer. Windows may return nothing at once (the reader then polls); wine lets
        // the read pend until bytes arrive.
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = 0;
        t.ReadTotalTimeoutConstant = 0;
        if (!::SetCommTimeouts(h.get(), &t))
            return fail(win32::errorText(device, ::GetLastError()));
        ::PurgeComm(h.get(), PURGE_RXCLEAR | PURGE_TXCLEAR);

        m_port = std::move(h);
        ++m_opens;
        m_writeDone.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        m_writeNotifier.setHandle(m_writeDone.get());
        m_stop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        m_reader = std::thread([this] { readLoop(); });
        return true;
    }

    void close() override {
        if (!m_port)
            return;
        ::SetEvent(m_stop.get());
        ::CancelIoEx(m_port.get(), nullptr);
        if (m_reader.joinable())
            m_reader.join();
        m_writeNotifier.setEnabled(false);
        if (m_writing) {
            // Cancelled above; the buffer and OVERLAPPED stay alive until the system lets go.
            DWORD written = 0;
            ::GetOverlappedResult(m_port.get(), &m_writeOv, &written, TRUE);
            m_writing = false;
        }
        m_inFlight.clear();
        m_pending.clear();
        m_port.reset();
        m_stop.reset();
        m_writeDone.reset();
    }

    bool isOpen() const override { return static_cast<bool>(m_port); }

    std::string readAll() override {
        std::lock_guard lock(m_mutex);
        std::string out;
        out.swap(m_received);
        return out;
    }

    bool write(std::string_view bytes) override {
        if (!m_port)
            return fail("the port is not open");
        m_pending.append(bytes);
        return m_writing || startWrite();
    }

    size_t bytesToWrite() const override { return m_inFlight.size() + m_pending.size(); }

    std::string errorText() const override { return m_error; }

  private:
    bool fail(const std::string& what) {
        m_error = what;
        return false;
    }

    // Hands what waits to the device in one overlapped write; its event announces the end.
    bool startWrite() {
        if (m_pending.empty())
            return true;
        m_inFlight.swap(m_pending);
        m_pending.clear();
        m_writeOv = OVERLAPPED{};
        m_writeOv.hEvent = m_writeDone.get();
        ::ResetEvent(m_writeDone.get());
        if (!::WriteFile(m_port.get(), m_inFlight.data(), static_cast<DWORD>(m_inFlight.size()), nullptr,
                         &m_writeOv)) {
            const DWORD err = ::GetLastError();
            if (err != ERROR_IO_PENDING)
                return writeFailed(win32::errorText("write", err), err);
        }
        // Done at once or pending: either way the event is set when it ends.
        m_writing = true;
        m_writeNotifier.setEnabled(true);
        return true;
    }

    void writeCompleted() {
        if (!m_writing || !m_port)
            return;
        DWORD written = 0;
        if (!::GetOverlappedResult(m_port.get(), &m_writeOv, &written, FALSE)) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_IO_INCOMPLETE)
                return; // not this write's end
            m_writing = false;
            m_writeNotifier.setEnabled(false);
            // Left open, like a port whose read failed: the writer hears of it and closes it.
            m_error = win32::errorText("write", err);
            m_inFlight.clear();
            m_pending.clear();
            ::PurgeComm(m_port.get(), PURGE_TXABORT | PURGE_TXCLEAR);
            if (m_onLost)
                m_onLost();
            return;
        }
        m_writing = false;
        m_writeNotifier.setEnabled(false);
        // What a write time-out left behind goes first, before what came meanwhile.
        if (written < m_inFlight.size())
            m_pending.insert(0, m_inFlight.substr(written));
        m_inFlight.clear();
        if (!m_pending.empty()) {
            if (!startWrite() && m_onLost)
                m_onLost();
            return;
        }
        if (m_onWritten)
            m_onWritten();
    }

    // What was not sent is dropped; a device that has gone away is closed.
    bool writeFailed(const std::string& what, DWORD err) {
        m_error = what;
        m_inFlight.clear();
        m_pending.clear();
        ::PurgeComm(m_port.get(), PURGE_TXABORT | PURGE_TXCLEAR);
        if (err == ERROR_BAD_COMMAND || err == ERROR_DEVICE_REMOVED || err == ERROR_INVALID_HANDLE ||
            err == ERROR_ACCESS_DENIED || err == ERROR_GEN_FAILURE)
            close();
        return false;
    }

    void readLoop() {
        Handle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        char buf[1024];
        for (;;) {
            OVERLAPPED ov{};
            ov.hEvent = done.get();
            ::ResetEvent(done.get());
            DWORD got = 0;
            if (!::ReadFile(m_port.get(), buf, sizeof buf, nullptr, &ov)) {
                if (::GetLastError() != ERROR_IO_PENDING)
                    return readFailed();
                HANDLE events[] = {done.get(), m_stop.get()};
                if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
                    ::CancelIoEx(m_port.get(), &ov);
                    ::GetOverlappedResult(m_port.get(), &ov, &got, TRUE);
                    return;
                }
            }
            if (!::GetOverlappedResult(m_port.get(), &ov, &got, FALSE))
                return readFailed();
            if (got > 0) {
                deliver(std::string(buf, got));
                continue;
            }
            if (::WaitForSingleObject(m_stop.get(), kIdlePollMs) == WAIT_OBJECT_0)
                return;
        }
    }

    // A read that fails while nobody closes the port: the device is gone. Heard of on the
    // creating thread, like received data.
    void readFailed() {
        if (::WaitForSingleObject(m_stop.get(), 0) == WAIT_OBJECT_0)
            return;
        QMetaObject::invokeMethod(
            &m_receiver,
            [this, opened = m_opens.load()] {
                if (m_port && m_opens == opened && m_onLost) // not a device opened since
                    m_onLost();
            },
            Qt::QueuedConnection);
    }

    void deliver(std::string bytes) {
        {
            std::lock_guard lock(m_mutex);
            m_received += bytes;
        }
        // One queued call at a time; it reads all that arrived until it runs.
        if (!m_notifyPending.exchange(true))
            QMetaObject::invokeMethod(
                &m_receiver,
                [this] {
                    m_notifyPending = false;
                    if (m_onReadyRead)
                        m_onReadyRead();
                },
                Qt::QueuedConnection);
    }

    Handle m_port;
    Handle m_stop;
    Handle m_writeDone;
    OVERLAPPED m_writeOv{};
    std::string m_inFlight; // handed to WriteFile; kept until it ends
    std::string m_pending;  // written since, waiting for it
    bool m_writing = false;
    std::thread m_reader;
    std::mutex m_mutex;
    std::string m_received;
    std::atomic<bool> m_notifyPending{false};
    std::atomic<int> m_opens{0};
    QObject m_receiver; // lives in the creating thread; queued calls run there
    std::function<void()> m_onReadyRead;
    std::function<void()> m_onLost;
    std::function<void()> m_onWritten;
    std::string m_error;
    QWinEventNotifier m_writeNotifier; // after m_receiver: declared last, destroyed first
};

} // namespace

std::string SerialPort::devicePath(const std::string& portName) {
    return portName;
}

std::unique_ptr<SerialPort> SerialPort::create() {
    return std::make_unique<WindowsSerialPort>();
}

} // namespace mis::platform
