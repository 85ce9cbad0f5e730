#pragma once
#include "platform/DurableFile.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mis::sms {

// The durable journal of outgoing messages, one per service: a row is noted before its first
// byte goes to the modem or the gateway, and its outcome as soon as they have answered; the
// database learns the outcome from the journal, and the row leaves the journal once the
// database has stored it. A row the journal holds is never sent again: at the next start, a row
// whose outcome was noted is stored, and a row without one (the service died inside the
// dialogue) is to be recorded failed, with a warning that it may have gone out.
//
// The file is text, one record a line, fields separated by a TAB (the conventions of
// spool_text, like the receive spool's):
//   S <row id> <started at, yyyy-mm-dd hh:mm:ss>                        the row is being sent
//   O <row id> <decided at> sent|failed <detail>                        its outcome
//   N <row id>                   the row did not go out: its S line was refused by the disk
//   D <row id> [<row id> ...]                                           stored in the database
// Row ids are the decimal sendsms.id. A record names the row's latest S line, so a row id may
// come again once stored. The detail (GBK) is escaped. A last line without its LF is a record
// cut off by a crash and is ignored, as are lines of any other form.
class OutgoingJournal {
  public:
    enum class Outcome { Sent, Failed };
    struct Entry {
        long long rowId = 0;            // sendsms.id
        std::string startedAt;          // local time "yyyy-mm-dd hh:mm:ss": the first byte was about to leave
        std::optional<Outcome> outcome; // none: the service ended inside the dialogue
        std::string decidedAt;          // when the modem or the gateway answered
        std::string detail;             // why it failed (GBK, may be empty)

        bool operator==(const Entry&) const = default;
    };

    // How the journal opens its file for appending; tests hand in a disk that refuses writes.
    using FileOpener = std::function<std::unique_ptr<platform::DurableAppendFile>(const std::string& path)>;

    explicit OutgoingJournal(std::string path, FileOpener openFile = &platform::DurableAppendFile::open);

    const std::string& path() const { return m_path; }

    // Reads the file and returns the entries whose outcome the database has not taken yet, in
    // the order they were noted: decided ones (to be stored) and undecided ones. Rewrites the
    // file with them alone. A missing file holds none. Raises mis::Error when the file cannot be
    // read, platform::Error when it cannot be written.
    std::vector<Entry> open();

    // Before the first byte of the row leaves. Raises platform::Error when the disk does not take
    // it: the caller must not send the row then (it is not held). A row the journal holds
    // already must not be sent again: raises std::logic_error.
    void noteSending(long long rowId, const std::string& at);
    // As soon as the modem or the gateway answered. The entry is decided also when the disk does
    // not take it (platform::Error): the caller stores the outcome in the database all the same.
    // Raises std::logic_error for a row the journal does not hold.
    void noteOutcome(long long rowId, Outcome outcome, const std::string& at, const std::string& detail = {});
    // The database has stored the row's outcome; a row not held is passed over. Once nothing is
    // left the file is emptied. Raises platform::Error when the disk does not take it; the entry
    // is gone all the same (at worst the next start stores the same outcome again).
    void noteStored(long long rowId);

    // Decided entries not stored yet, and undecided ones, in the order they were noted.
    const std::vector<Entry>& pending() const { return m_entries; }
    // The row's entry, if the journal holds it.
    std::optional<Entry> find(long long rowId) const;

  private:
    void appendLine(const std::string& line);

    std::string m_path;
    FileOpener m_openFile;
    std::unique_ptr<platform::DurableAppendFile> m_file;
    std::vector<Entry> m_entries;
    // Rows whose S line the disk refused: it may be on the disk all the same, so the next line
    // written says that they did not go out.
    std::vector<long long> m_notSent;
    bool m_lineOpen = false; // a refused write may have left part of a line at the end
};

} // namespace mis::sms
