#include "ModemPool.h"

#include <filesystem>
#include <stdexcept>

namespace mis::modemsim {
namespace {

std::string trimmed(std::string_view s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos)
        return {};
    return std::string(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

} // namespace

ModemPool::ModemPool(int count, const std::string& dir, const std::string& logDir,
                     const ModemSimulator::Options& options) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        throw std::runtime_error("cannot make " + dir + ": " + ec.message());
    if (!logDir.empty()) {
        std::filesystem::create_directories(logDir, ec);
        if (ec)
            throw std::runtime_error("cannot make " + logDir + ": " + ec.message());
    }
    for (int k = 1; k <= count; ++k) {
        const std::string name = "COM" + std::to_string(k);
        ModemSimulator::Options o = options;
        o.name = name;
        o.logPath =
            logDir.empty() ? std::string() : (std::filesystem::path(logDir) / (name + ".log")).string();
        o.seed = options.seed + static_cast<unsigned>(k - 1); // late answers differ from modem to modem
        m_modems.push_back(
            std::make_unique<TerminalModem>(o, name, (std::filesystem::path(dir) / name).string()));
        m_modems.back()->plug();
    }
}

TerminalModem* ModemPool::find(std::string_view name) const {
    const std::string wanted = upper(trimmed(name));
    for (const auto& m : m_modems)
        if (m->name() == wanted)
            return m.get();
    return nullptr;
}

std::string ModemPool::plugOrUnplug(bool plug, std::string_view name) {
    TerminalModem* modem = find(name);
    if (!modem)
        return "error: no modem '" + trimmed(name) + "' (COM1 .. COM" + std::to_string(m_modems.size()) + ")";
    if (modem->plugged() == plug)
        return "error: " + modem->name() + (plug ? " is plugged in" : " is unplugged");
    try {
        if (plug)
            modem->plug();
        else
            modem->unplug();
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
    return "ok";
}

std::string ModemPool::control(std::string_view line) {
    const std::string text = trimmed(line);
    const std::string head = upper(text.substr(0, text.find(' ')));
    if (head == "UNPLUG" || head == "PLUG")
        return plugOrUnplug(head == "PLUG", text.substr(head.size()));

    // "COMk: LINE" for one modem.
    const size_t colon = text.find(':');
    if (colon != std::string::npos && upper(text.substr(0, 3)) == "COM" && text.find(' ') > colon) {
        TerminalModem* modem = find(text.substr(0, colon));
        if (!modem)
            return "error: no modem '" + text.substr(0, colon) + "' (COM1 .. COM" +
                   std::to_string(m_modems.size()) + ")";
        const std::string rest = trimmed(text.substr(colon + 1));
        const std::string verb = upper(rest);
        if (verb == "UNPLUG" || verb == "PLUG")
            return plugOrUnplug(verb == "PLUG", modem->name());
        return modem->simulator().control(rest);
    }

    // Any other line goes to every modem; one answer for all.
    std::vector<std::string> answers;
    for (const auto& m : m_modems)
        answers.push_back(m->simulator().control(text));
    bool same = true;
    for (const std::string& a : answers)
        same = same && a == answers.front();
    if (same)
        return answers.front();
    std::string out = "error:";
    for (size_t i = 0; i < answers.size(); ++i)
        if (answers[i] != "ok")
            out += " " + m_modems[i]->name() + ": " + answers[i].substr(answers[i].find(':') + 2) + ";";
    out.pop_back();
    return out;
}

void ModemPool::unplugAll() {
    for (const auto& m : m_modems)
        m->unplug();
}

} // namespace mis::modemsim
