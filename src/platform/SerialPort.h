#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace mis::platform {

// A serial line to a GSM modem: 9600 baud, 8 data bits, no parity, one stop bit, no flow
// control, DTR and RTS held off (a modem must not take the line state for a call). POSIX opens
// a terminal device; Windows opens "\\.\COMn" through the communications API. Arriving data is
// announced through the ready-read callback, called from the Qt event loop of the thread that
// created the port, never from inside another call.
class SerialPort {
  public:
    virtual ~SerialPort() = default;

    // The device for a configured port name. "COMn" (any letter case, n from 1) is the n-th
    // serial port (POSIX: /dev/ttyS(n-1)); a name holding "/" is a device path as it stands (a
    // pseudo-terminal, a USB modem); anything else is opened as it is.
    static std::string devicePath(const std::string& portName);

    static std::unique_ptr<SerialPort> create();

    virtual void setReadyRead(std::function<void()> onReadyRead) = 0;
    // Called, like ready-read, when the open device fails: unplugged, or the far end of a
    // terminal closed. The port stays open until closed.
    virtual void setLost(std::function<void()> onLost) = 0;

    // Opens device with the line settings above, for this process alone, so that two services
    // on one machine never share a modem: while it is open, another open of the same device
    // fails with "in use by another program" in errorText(), and succeeds again once it is
    // closed. POSIX takes flock on the device (which holds against any process that asks for it,
    // root too) and sets the terminal exclusive (which holds against other opens, but not
    // root's); Windows opens the port without sharing. An open port is closed first. False with
    // the reason in errorText().
    virtual bool open(const std::string& device) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Everything received and not yet read.
    virtual std::string readAll() = 0;

    // Hands all of bytes to the device and returns at once: nothing here waits for them to
    // leave. False (the reason in errorText()) when the port is closed or the device refuses them
    // now; a device that has gone away is closed. Bytes the device has not taken yet wait in the
    // port, in order, behind earlier ones; the written callback says when all have left, and a
    // device that fails later is announced through the lost callback. Whoever writes bounds the
    // wait by its own deadline: a port that still holds bytes then has stopped taking them.
    virtual bool write(std::string_view bytes) = 0;
    // Bytes handed to write that the device has not taken yet.
    virtual size_t bytesToWrite() const = 0;
    // Called from the event loop, like ready-read, each time the device has taken every byte
    // handed to write.
    virtual void setWritten(std::function<void()> onWritten) = 0;

    virtual std::string errorText() const = 0;
};

} // namespace mis::platform
