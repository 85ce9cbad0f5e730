#include "sms/ReceivedSpool.h"

#include "shared/Error.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <unordered_set>

namespace mis::sms {
namespace {

std::string escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[5];
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool unescape(std::string_view s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out.push_back(s[i]);
            continue;
        }
        if (++i == s.size())
            return false;
        switch (s[i]) {
        case '\\':
            out.push_back('\\');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'x': {
            if (i + 2 >= s.size())
                return false;
            int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

std::vector<std::string_view> split(std::string_view line, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t at = line.find(sep, start);
        out.push_back(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return out;
        start = at + 1;
    }
}

bool validId(std::string_view id) {
    return id.size() == 16 && std::all_of(id.begin(), id.end(), [](char c) { return hexDigit(c) >= 0; });
}

std::string newId() {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llX",
                  static_cast<unsigned long long>(QRandomGenerator::system()->generate64()));
    return buf;
}

} // namespace

std::string ReceivedSpool::formatRecord(const Record& r) {
    return "R\t" + r.id + "\t" + r.framedAt + "\t" + escape(r.item.mesg) + "\t" + escape(r.item.data);
}

bool ReceivedSpool::parseRecord(std::string_view line, Record& r) {
    const std::vector<std::string_view> f = split(line, '\t');
    if (f.size() != 5 || f[0] != "R" || !validId(f[1]) || f[2].size() != 19)
        return false;
    r.id = std::string(f[1]);
    r.framedAt = std::string(f[2]);
    return unescape(f[3], r.item.mesg) && unescape(f[4], r.item.data);
}

std::vector<ReceivedSpool::Record> ReceivedSpool::open() {
    m_file.reset();
    m_pending.clear();
    std::string bytes;
    QFile f(QString::fromStdString(m_path));
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            throw mis::Error("cannot read " + m_path + ": " + f.errorString().toStdString());
        bytes = f.readAll().toStdString();
        f.close(); // Windows replaces no file that is open without shared deletion
    }

    std::vector<Record> records;
    std::unordered_set<std::string> done;
    std::string_view rest = bytes;
    for (size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
        std::string_view line = rest.substr(0, end);
        Record r;
        if (parseRecord(line, r)) {
            records.push_back(std::move(r));
        } else if (line.starts_with("D\t")) {
            for (std::string_view id : split(line.substr(2), '\t'))
                done.emplace(id);
        }
    }
    std::erase_if(records, [&](const Record& r) { return done.contains(r.id); });

    std::string kept;
    for (const Record& r : records) {
        kept += formatRecord(r) + "\n";
        m_pending.push_back(r.id);
    }
    m_file.reset();
    platform::replaceFileDurably(m_path, kept);
    m_file = platform::DurableAppendFile::open(m_path);
    return records;
}

ReceivedSpool::Record ReceivedSpool::add(const RecvItem& item, const std::string& framedAt,
                                         std::string& error) {
    Record r{newId(), framedAt, item};
    m_pending.push_back(r.id);
    error.clear();
    try {
        appendLine(formatRecord(r));
    } catch (const std::exception& e) {
        error = e.what();
    }
    return r;
}

void ReceivedSpool::done(const std::vector<std::string>& ids) {
    if (ids.empty())
        return;
    std::erase_if(m_pending,
                  [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); });
    if (m_pending.empty()) {
        m_file.reset();
        platform::replaceFileDurably(m_path, {});
        m_file = platform::DurableAppendFile::open(m_path);
        return;
    }
    std::string line = "D";
    for (const std::string& id : ids)
        line += "\t" + id;
    appendLine(line);
}

void ReceivedSpool::appendLine(const std::string& line) {
    if (!m_file)
        m_file = platform::DurableAppendFile::open(m_path);
    m_file->append(line + "\n");
}

} // namespace mis::sms
