#pragma once
#include "ModemSimulator.h"
#include "platform/SerialPort.h"

#include <QObject>
#include <string>

namespace mis::test {

// A serial port with the modem simulator at its far end, in the test's own process: what the
// service writes goes to the simulator, what the simulator answers arrives as received data
// through the event loop, as from a real port. The device can be unplugged and plugged in again.
class SimulatedModemPort : public platform::SerialPort {
  public:
    // Late answers of the simulator come on clock (nullptr: the system's).
    explicit SimulatedModemPort(const std::string& logPath = {}, mis::Clock* clock = nullptr);

    modemsim::ModemSimulator& simulator() { return m_sim; }
    // A control line of the simulator ("set AT+CMGF=0 silent", "cmt SENDER TEXT"...).
    std::string control(const std::string& line) { return m_sim.control(line); }
    // The device goes away: reads fail (the lost callback runs from the event loop), writes
    // fail and opens fail until plugIn.
    void unplug();
    void plugIn() { m_unplugged = false; }
    // The device goes away once the written bytes contain marker (checked write by write).
    void unplugOnWrite(const std::string& marker) { m_unplugMarker = marker; }
    int opens() const { return m_opens; }
    // The device stops taking bytes (a wedged USB adapter): writes are accepted and held, none
    // reaches the modem, nothing fails. takeBytes: it takes them again, the held ones first.
    void stopTakingBytes() { m_stalled = true; }
    void takeBytes();

    void setReadyRead(std::function<void()> onReadyRead) override { m_onReadyRead = std::move(onReadyRead); }
    void setLost(std::function<void()> onLost) override { m_onLost = std::move(onLost); }
    void setWritten(std::function<void()> onWritten) override { m_onWritten = std::move(onWritten); }
    bool open(const std::string& device) override;
    void close() override {
        m_open = false;
        m_held.clear();
    }
    bool isOpen() const override { return m_open; }
    std::string readAll() override;
    bool write(std::string_view bytes) override;
    size_t bytesToWrite() const override { return m_held.size(); }
    std::string errorText() const override { return m_error; }

  private:
    void received(std::string_view bytes);

    QObject m_context; // queued deliveries run in the creating thread's event loop
    modemsim::ModemSimulator m_sim;
    std::function<void()> m_onReadyRead;
    std::function<void()> m_onLost;
    std::function<void()> m_onWritten;
    std::string m_held; // written while the device takes nothing
    bool m_stalled = false;
    std::string m_received;
    std::string m_error;
    std::string m_unplugMarker;
    bool m_open = false;
    bool m_unplugged = false;
    int m_opens = 0;
};

} // namespace mis::test
