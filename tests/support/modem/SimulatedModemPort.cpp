#include "support/modem/SimulatedModemPort.h"

#include <QTimer>

namespace mis::test {

SimulatedModemPort::SimulatedModemPort(const std::string& logPath, mis::Clock* clock)
    : m_sim({.echo = true,
             .verbose = false,
             .centre = "13800100500",
             .logPath = logPath,
             .seed = 1,
             .clock = clock,
             .name = {}},
            [this](std::string_view bytes) { received(bytes); }) {}

void SimulatedModemPort::received(std::string_view bytes) {
    if (!m_open || m_unplugged)
        return; // nobody listens: the bytes are lost, as on a line
    const bool announce = m_received.empty();
    m_received.append(bytes);
    if (announce)
        QTimer::singleShot(0, &m_context, [this] {
            if (m_open && !m_received.empty() && m_onReadyRead)
                m_onReadyRead();
        });
}

void SimulatedModemPort::unplug() {
    m_unplugged = true;
    if (m_open)
        QTimer::singleShot(0, &m_context, [this, opened = m_opens] {
            if (m_open && m_opens == opened && m_onLost) // not a device opened since
                m_onLost();
        });
}

bool SimulatedModemPort::open(const std::string& device) {
    if (m_unplugged) {
        m_error = device + ": No such file or directory";
        return false;
    }
    m_open = true;
    m_received.clear();
    ++m_opens;
    return true;
}

std::string SimulatedModemPort::readAll() {
    std::string out;
    out.swap(m_received);
    return out;
}

bool SimulatedModemPort::write(std::string_view bytes) {
    if (!m_unplugMarker.empty() && std::string_view(bytes).find(m_unplugMarker) != std::string_view::npos) {
        m_unplugMarker.clear();
        unplug();
    }
    if (!m_open || m_unplugged) {
        m_error = "Input/output error";
        m_open = false; // a device that has gone away is closed
        return false;
    }
    if (m_stalled) {
        m_held.append(bytes);
        return true;
    }
    m_sim.receive(bytes);
    // Taken at once; said from the event loop, as by a real port.
    QTimer::singleShot(0, &m_context, [this] {
        if (m_open && m_held.empty() && m_onWritten)
            m_onWritten();
    });
    return true;
}

void SimulatedModemPort::takeBytes() {
    m_stalled = false;
    if (m_held.empty() || !m_open)
        return;
    std::string held;
    held.swap(m_held);
    write(held);
}

} // namespace mis::test
