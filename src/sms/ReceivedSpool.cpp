/*
 * Keeps the received-report spool file: each report is appended as an R line and each batch of
 * finished ids as a D line, and open replays the file to find what is still pending. open drops
 * every record named by a D line and rewrites the file with the rest alone. m_pending mirrors
 * those ids in order, and done empties the file outright once nothing is pending. m_file is reset
 * before each rewrite and reopened after it, and appendLine opens it when it is absent.
 */
#include "sms/ReceivedSpool.h"

#include "sms/SpoolText.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <unordered_set>

namespace mis::sms {
namespace {

using spool_text::escape;
using spool_text::split;
using spool_text::unescape;

bool validId(std::string_view id) {
    return id.size() == 16 && id.find_first_not_of("0123456789ABCDEFabcdef") == std::string_view::npos;
}

// Formats a 64-bit value from the system random generator as 16 zero-padded upper-case hex digits,
// the form validId accepts.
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
    // The framing time must be 19 characters, the length of "yyyy-mm-dd hh:mm:ss"; its content is
    // not checked further.
    if (f.size() != 5 || f[0] != "R" || !validId(f[1]) || f[2].size() != 19)
        return false;
    r.id = std::string(f[1]);
    r.framedAt = std::string(f[2]);
    return unescape(f[3], r.item.mesg) && unescape(f[4], r.item.data);
}

std::vector<ReceivedSpool::Record> ReceivedSpool::open() {
    m_file.reset();
    m_pending.clear();
    const std::string bytes = spool_text::readFile(m_path);

    std::vector<Record> records;
    std::unordered_set<std::string> done;
    for (std::string_view line : spool_text::completeLines(bytes)) {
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
                                         std::string& error, const std::string& id) {
    // A given id that is not 16 hex digits is replaced by a random one. The id joins m_pending
    // before the append, so after a write failure the record still counts as pending here.
    Record r{validId(id) ? id : newId(), framedAt, item};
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
    // With nothing left pending, the file is replaced by an empty one instead of gaining a D line,
    // which keeps it from growing.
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
