#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace mis::platform {

// The controlling side of a pseudo-terminal pair: what a program writes to the terminal device
// named by devicePath() arrives here, and what is written here that program reads. The pair is
// raw (no echo, no line editing, no CR/LF translation), as a serial line is.
class PseudoTerminal {
  public:
    virtual ~PseudoTerminal() = default;

    // The terminal device a program opens like a serial port, such as "/dev/pts/5".
    virtual std::string devicePath() const = 0;

    // Waits up to timeoutMs for data and returns what has arrived (empty if nothing).
    // Safe to call from one thread while another writes.
    virtual std::string read(int timeoutMs) = 0;

    // Writes all of data unless the other side has not read for timeoutMs; returns the number
    // of bytes written.
    virtual size_t write(std::string_view data, int timeoutMs = 1000) = 0;

    // Opens a new pair. The device stays usable while no program has it open.
    // Raises platform::Error when the system has none to give.
    static std::unique_ptr<PseudoTerminal> open();
};

} // namespace mis::platform
