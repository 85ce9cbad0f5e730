/*
 * Runs a ModemSimulator behind a pseudo-terminal that can be opened and closed like a cable. The
 * simulator's output goes through output to the current terminal, if any; input is read by a
 * thread started in plug and queued to the thread of the simulator's Qt object, so that thread
 * alone feeds the simulator. m_plugs counts plug calls and tags each reader, so chunks read from
 * an earlier terminal are dropped. unplug stops and joins the reader before the terminal it reads
 * is released.
 */
#include "TerminalModem.h"

#include <QMetaObject>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace mis::modemsim {

// The output callback captures this; the simulator is owned by the modem, so it cannot call back
// after the modem is gone.
TerminalModem::TerminalModem(ModemSimulator::Options options, std::string name, std::string link)
    : m_name(std::move(name)), m_link(std::move(link)),
      m_simulator(std::make_unique<ModemSimulator>(std::move(options),
                                                   [this](std::string_view bytes) { output(bytes); })) {}

TerminalModem::~TerminalModem() {
    unplug();
}

std::string TerminalModem::devicePath() const {
    return m_terminal ? m_terminal->devicePath() : std::string();
}

void TerminalModem::output(std::string_view bytes) {
    if (!m_terminal)
        return; // no cable: what the modem says is lost
    // The rest of a short write is not retried, only reported.
    if (m_terminal->write(bytes) < bytes.size())
        std::fprintf(stderr, "modemsim: %s%snobody reads the line; output dropped\n", m_name.c_str(),
                     m_name.empty() ? "" : ": ");
}

void TerminalModem::plug() {
    if (m_terminal)
        return;
    // Only a replug restarts the modem; the first plug finds it as constructed.
    if (m_plugs > 0)
        m_simulator->powerCycle();
    auto terminal = platform::PseudoTerminal::open();
    if (!m_link.empty()) {
        // Replaced in one step, so that a program opening the name never finds it missing.
        std::error_code ec;
        const std::string temp = m_link + ".new";
        // Clears a temp name left from before; its error is ignored, since the name may well not
        // exist.
        std::filesystem::remove(temp, ec);
        std::filesystem::create_symlink(terminal->devicePath(), temp, ec);
        if (!ec)
            std::filesystem::rename(temp, m_link, ec);
        // On failure the new terminal closes as the local goes out of scope, and the modem stays
        // unplugged.
        if (ec)
            throw std::runtime_error("cannot link " + m_link + ": " + ec.message());
    }
    m_terminal = std::move(terminal);
    // plugs is this terminal's generation; a queued chunk is used only while m_plugs still equals
    // it.
    const int plugs = ++m_plugs;
    m_stop = false;
    // The reader blocks; it hands what it reads to this thread, which alone touches the
    // simulator and writes to the line.
    m_reader = std::thread([this, plugs, terminal = m_terminal.get()] {
        ModemSimulator* target = m_simulator.get();
        while (!m_stop) {
            // The loop sees m_stop only after read returns, so unplug's join waits for that.
            std::string data = terminal->read(100);
            if (!data.empty())
                QMetaObject::invokeMethod(
                    target,
                    [this, target, plugs, data] {
                        // Checked on the simulator's thread, where plug and unplug change these
                        // members, so a chunk queued before an unplug or replug is dropped.
                        if (m_plugs == plugs && m_terminal)
                            target->receive(data);
                    },
                    Qt::QueuedConnection);
        }
    });
}

void TerminalModem::unplug() {
    if (!m_terminal)
        return;
    m_stop = true;
    // Joined before the terminal is reset: the reader holds a raw pointer to it.
    m_reader.join();
    removeLink();
    m_terminal.reset();
}

void TerminalModem::removeLink() {
    if (m_link.empty())
        return;
    std::error_code ec;
    // Removes the link only while it still points at this terminal, as the name may have been
    // relinked since; errors are ignored.
    if (std::filesystem::read_symlink(m_link, ec) == m_terminal->devicePath())
        std::filesystem::remove(m_link, ec);
}

} // namespace mis::modemsim
