#include "sms/OutgoingJournal.h"

#include "sms/SpoolText.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace mis::sms {
namespace {

std::optional<long long> parseRowId(std::string_view field) {
    long long id = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), id);
    if (field.empty() || ec != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return id;
}

bool validTime(std::string_view field) {
    return field.size() == 19;
}

std::string leasingLine(const OutgoingJournal::Entry& e) {
    return "L\t" + std::to_string(e.rowId) + "\t" + spool_text::escape(e.holder);
}

std::string sendingLine(const OutgoingJournal::Entry& e) {
    return "S\t" + std::to_string(e.rowId) + "\t" + e.startedAt;
}

std::string outcomeLine(const OutgoingJournal::Entry& e) {
    return "O\t" + std::to_string(e.rowId) + "\t" + e.decidedAt + "\t" +
           (e.outcome == OutgoingJournal::Outcome::Sent ? "sent" : "failed") + "\t" +
           spool_text::escape(e.detail);
}

auto entryOf(std::vector<OutgoingJournal::Entry>& entries, long long rowId) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const OutgoingJournal::Entry& e) { return e.rowId == rowId; });
}

// Applies one line of the file to the entries; lines of any other form change nothing.
void replay(std::string_view line, std::vector<OutgoingJournal::Entry>& entries) {
    const std::vector<std::string_view> f = spool_text::split(line, '\t');
    if (f.size() < 2)
        return;
    if (f[0] == "D") {
        for (size_t i = 1; i < f.size(); ++i)
            if (const auto id = parseRowId(f[i]))
                std::erase_if(entries, [&](const OutgoingJournal::Entry& e) { return e.rowId == *id; });
        return;
    }
    const std::optional<long long> id = parseRowId(f[1]);
    if (!id)
        return;
    auto held = entryOf(entries, *id);
    if (f[0] == "L" && f.size() == 3) {
        std::string holder;
        if (!spool_text::unescape(f[2], holder))
            return;
        if (held != entries.end())
            entries.erase(held); // the journal never writes this; the latest attempt counts
        OutgoingJournal::Entry e;
        e.rowId = *id;
        e.holder = std::move(holder);
        entries.push_back(std::move(e));
    } else if (f[0] == "S" && f.size() == 3 && validTime(f[2])) {
        if (held != entries.end() && !held->handedOver() && !held->outcome) {
            held->startedAt = std::string(f[2]); // the leased row goes
            return;
        }
        if (held != entries.end())
            entries.erase(held); // the journal never writes this; the latest attempt counts
        OutgoingJournal::Entry e;
        e.rowId = *id;
        e.startedAt = std::string(f[2]);
        entries.push_back(std::move(e));
    } else if (f[0] == "O" && f.size() == 5 && validTime(f[2]) && (f[3] == "sent" || f[3] == "failed") &&
               held != entries.end()) {
        std::string detail;
        if (!spool_text::unescape(f[4], detail))
            return;
        held->outcome = f[3] == "sent" ? OutgoingJournal::Outcome::Sent : OutgoingJournal::Outcome::Failed;
        held->decidedAt = std::string(f[2]);
        held->detail = std::move(detail);
    } else if (f[0] == "N" && f.size() == 2 && held != entries.end() && !held->outcome) {
        // Only leased again; without a lease to give back there is nothing left of it.
        if (held->holder.empty())
            entries.erase(held);
        else
            held->startedAt.clear();
    }
}

} // namespace

OutgoingJournal::OutgoingJournal(std::string path, FileOpener openFile, size_t compactLines)
    : m_path(std::move(path)), m_openFile(std::move(openFile)), m_compactLines(compactLines) {}

std::vector<OutgoingJournal::Entry> OutgoingJournal::open() {
    // Two services on one journal would each take the other's rows for their own.
    if (!m_lock)
        m_lock = platform::FileLock::take(m_path + ".lock");
    m_file.reset();
    m_entries.clear();
    m_notSent.clear();
    m_lineOpen = false;
    const std::string bytes = spool_text::readFile(m_path);
    for (std::string_view line : spool_text::completeLines(bytes))
        replay(line, m_entries);

    writeWhole();
    return m_entries;
}

void OutgoingJournal::rewrite() {
    m_file.reset();
    writeWhole();
}

void OutgoingJournal::writeWhole() {
    std::string kept;
    for (const Entry& e : m_entries) {
        if (!e.holder.empty())
            kept += leasingLine(e) + "\n";
        if (!e.handedOver())
            continue;
        kept += sendingLine(e) + "\n";
        if (e.outcome)
            kept += outcomeLine(e) + "\n";
    }
    platform::replaceFileDurably(m_path, kept);
    m_notSent.clear();
    m_lineOpen = false;
    m_linesAppended = 0;
    m_file = m_openFile(m_path);
}

void OutgoingJournal::noteLeasing(long long rowId, const std::string& holder) {
    if (entryOf(m_entries, rowId) != m_entries.end())
        throw std::logic_error("row " + std::to_string(rowId) + " is in the outgoing journal already");
    Entry e;
    e.rowId = rowId;
    e.holder = holder;
    // Not held when the disk refused: the row is not leased then, and an L line that reached
    // the disk all the same only gives back a lease nobody asked for.
    appendLine(leasingLine(e));
    m_entries.push_back(std::move(e));
}

void OutgoingJournal::noteSending(long long rowId, const std::string& at) {
    auto held = entryOf(m_entries, rowId);
    if (held != m_entries.end() && (held->handedOver() || held->outcome))
        throw std::logic_error("row " + std::to_string(rowId) + " is in the outgoing journal already");
    Entry e = held != m_entries.end() ? *held : Entry{};
    e.rowId = rowId;
    e.startedAt = at;
    try {
        appendLine(sendingLine(e));
    } catch (...) {
        m_notSent.push_back(rowId);
        throw;
    }
    if (held != m_entries.end())
        *held = std::move(e);
    else
        m_entries.push_back(std::move(e));
}

void OutgoingJournal::noteNotSent(long long rowId) {
    auto held = entryOf(m_entries, rowId);
    if (held == m_entries.end() || !held->handedOver() || held->outcome)
        return;
    if (held->holder.empty())
        m_entries.erase(held);
    else
        held->startedAt.clear();
    appendLine("N\t" + std::to_string(rowId));
}

void OutgoingJournal::noteOutcome(long long rowId, Outcome outcome, const std::string& at,
                                  const std::string& detail) {
    auto held = entryOf(m_entries, rowId);
    if (held == m_entries.end() || !held->handedOver())
        throw std::logic_error("row " + std::to_string(rowId) + " was not handed over");
    held->outcome = outcome;
    held->decidedAt = at;
    held->detail = detail;
    appendLine(outcomeLine(*held));
}

void OutgoingJournal::noteStored(long long rowId) {
    auto held = entryOf(m_entries, rowId);
    if (held == m_entries.end())
        return;
    m_entries.erase(held);
    if (!m_entries.empty() && m_linesAppended < m_compactLines) {
        appendLine("D\t" + std::to_string(rowId));
        return;
    }
    // Nothing left, or settled records piling up: the file holds what is held now, so that the
    // journal does not grow with every message.
    rewrite();
}

std::optional<OutgoingJournal::Entry> OutgoingJournal::find(long long rowId) const {
    for (const Entry& e : m_entries)
        if (e.rowId == rowId)
            return e;
    return std::nullopt;
}

void OutgoingJournal::appendLine(const std::string& line) {
    std::string bytes;
    if (m_lineOpen)
        bytes += "\n"; // ends what a refused write may have left, so it cannot spoil this line
    for (long long id : m_notSent)
        bytes += "N\t" + std::to_string(id) + "\n";
    bytes += line + "\n";
    if (!m_file)
        m_file = m_openFile(m_path);
    try {
        m_file->append(bytes);
    } catch (...) {
        m_lineOpen = true;
        throw;
    }
    m_lineOpen = false;
    m_notSent.clear();
    ++m_linesAppended;
}

} // namespace mis::sms
