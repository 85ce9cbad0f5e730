#pragma once
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>
#include <string>
#include <vector>

namespace mis::test {

// A message (or part) the modem simulator logged: its number, its text (UTF-8) and the
// concatenation header of a part (reference, count, place; 0 for a whole message).
struct SimulatedMessage {
    std::string number, text;
    int reference = 0, parts = 0, part = 0;
    bool operator==(const SimulatedMessage&) const = default;
};

// For test failures: number, text and the place of a part.
inline void PrintTo(const SimulatedMessage& m, std::ostream* os) {
    *os << "{" << m.number << ", \"" << m.text << "\"";
    if (m.parts > 0)
        *os << ", part " << m.part << "/" << m.parts << " ref " << m.reference;
    *os << "}";
}

// What the simulator logged in logPath under event ("sent", or "refused" by the network), in
// order; none while the log does not exist.
inline std::vector<SimulatedMessage> simulatorLog(const std::string& logPath, const char* event = "sent") {
    std::vector<SimulatedMessage> out;
    QFile f(QString::fromStdString(logPath));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("event").toString() != event)
            continue;
        const QJsonObject c = o.value("concat").toObject();
        out.push_back({o.value("number").toString().toStdString(), o.value("text").toString().toStdString(),
                       c.value("ref").toInt(), c.value("parts").toInt(), c.value("part").toInt()});
    }
    return out;
}

// A command the simulator took, and whether it echoed it (echo is on until ATE0).
struct SimulatedCommand {
    std::string command;
    bool echoed = false;
};

// The commands logged in logPath, in order; none while the log does not exist.
inline std::vector<SimulatedCommand> simulatorCommands(const std::string& logPath) {
    std::vector<SimulatedCommand> out;
    QFile f(QString::fromStdString(logPath));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("event").toString() == "command")
            out.push_back({o.value("command").toString().toStdString(), o.value("echo").toBool()});
    }
    return out;
}

} // namespace mis::test
