#pragma once
#include "ModemSimulator.h"
#include "platform/PseudoTerminal.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace mis::modemsim {

// The simulator on a pseudo-terminal of its own, optionally reachable under a link name: the
// modem a service opens as its serial port. Unplugged, the terminal is closed as a pulled cable
// takes a USB modem's device away: the service's reads fail and the name leads nowhere. Plugged
// in again, it answers on a fresh terminal under the same name, as a modem just powered on.
// Everything but the reader runs on the thread that created it, which needs a Qt event loop.
class TerminalModem {
  public:
    // name prefixes its messages on standard error ("COM2"; empty for none); link empty: none.
    TerminalModem(ModemSimulator::Options options, std::string name, std::string link);
    ~TerminalModem();
    TerminalModem(const TerminalModem&) = delete;
    TerminalModem& operator=(const TerminalModem&) = delete;

    // Opens a fresh terminal and points the link at it; from the second time on the modem
    // restarts first. Raises std::runtime_error when the system has no terminal or the link
    // cannot be made.
    void plug();
    // Closes the terminal and removes the link, if it still leads there.
    void unplug();
    bool plugged() const { return m_terminal != nullptr; }

    // The terminal device ("/dev/pts/5"); empty while unplugged.
    std::string devicePath() const;
    const std::string& link() const { return m_link; }
    const std::string& name() const { return m_name; }
    ModemSimulator& simulator() { return *m_simulator; }

  private:
    void output(std::string_view bytes);
    // Removes the link if it leads to the current terminal: the terminal's number may go to
    // another program next.
    void removeLink();

    std::string m_name;
    std::string m_link;
    std::unique_ptr<platform::PseudoTerminal> m_terminal;
    std::unique_ptr<ModemSimulator> m_simulator;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    int m_plugs = 0; // bytes read from an earlier terminal are dropped
};

} // namespace mis::modemsim
