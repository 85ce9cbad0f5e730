#pragma once
#include "platform/DurableFile.h"
#include "platform/FileLock.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mis::sms {

// The durable journal of outgoing messages, one per service: a row is noted before the service
// asks for its lease, again just before the message is handed over for good (the modem's PDU,
// the gateway's post), and its outcome as soon as the modem or the gateway has answered; the
// database learns the outcome from the journal, and the row leaves the journal once the
// database has stored it (or its lease is given back). A row the journal holds is never sent
// again: at the next start, a row whose outcome was noted is stored, a row handed over without
// one (the service died inside the dialogue) is to be recorded failed, with a warning that it
// may have gone out, and a row only leased went nowhere: its lease is given back.
//
// One service at a time holds the journal: open() takes a lock on "<path>.lock" that lasts as
// long as the journal object, and a second service on the same file is refused.
//
// The file is text, one record a line, fields separated by a TAB (the conventions of
// spool_text, like the receive spool's):
//   L <row id> <lease holder>                                 the row's lease is asked for
//   S <row id> <started at, yyyy-mm-dd hh:mm:ss>                   the row is being handed over
//   O <row id> <decided at> sent|failed <detail>                        its outcome
//   N <row id>                   the row did not go out: its S line was refused by the disk
//   D <row id> [<row id> ...]          stored in the database, or its lease given back
// Row ids are the decimal sendsms.id. A record names the row's latest L or S line, so a row id
// may come again once stored. The holder and the detail (GBK) are escaped. A last line without
// its LF is a record cut off by a crash and is ignored, as are lines of any other form.
class OutgoingJournal {
  public:
    enum class Outcome { Sent, Failed };
    struct Entry {
        long long rowId = 0;            // sendsms.id
        std::string holder;             // the lease asked for; empty in journals of older runs
        std::string startedAt;          // local time "yyyy-mm-dd hh:mm:ss" of the hand-over; empty:
                                        // only leased, nothing handed over
        std::optional<Outcome> outcome; // none: the service ended inside the dialogue
        std::string decidedAt;          // when the modem or the gateway answered
        std::string detail;             // why it failed (GBK, may be empty)

        bool handedOver() const { return !startedAt.empty(); }
        bool operator==(const Entry&) const = default;
    };

    // How the journal opens its file for appending; tests hand in a disk that refuses writes.
    using FileOpener = std::function<std::unique_ptr<platform::DurableAppendFile>(const std::string& path)>;

    static constexpr size_t kCompactLines = 1000;

    explicit OutgoingJournal(std::string path, FileOpener openFile = &platform::DurableAppendFile::open,
                             size_t compactLines = kCompactLines);

    const std::string& path() const { return m_path; }

    // Takes the journal's lock (the first time), reads the file and returns the entries whose
    // outcome the database has not taken yet, in the order they were noted: decided ones (to be
    // stored), undecided ones and leased ones. Rewrites the file with them alone. A missing file
    // holds none. Raises platform::FileLock::Held when another service holds the journal,
    // mis::Error when the file cannot be read, platform::Error when it cannot be written.
    std::vector<Entry> open();
    // Writes the file anew from the entries held, after writes were refused: what the disk did
    // not take is then on it. Raises platform::Error when it cannot be written.
    void rewrite();

    // Before the row's lease is asked for. Raises platform::Error when the disk does not take it:
    // the caller must not ask then. A row the journal holds already: raises std::logic_error.
    void noteLeasing(long long rowId, const std::string& holder);
    // Just before the message is handed over for good; the row may be leased already. Raises
    // platform::Error when the disk does not take it: the caller must not send the row then (the
    // entry is only leased again). A row handed over already must not be sent again: raises
    // std::logic_error.
    void noteSending(long long rowId, const std::string& at);
    // The transport says that nothing of the row left after all: it is only leased again (a row
    // without a lease to give back is forgotten). Raises platform::Error when the disk does not
    // take it; the entry is only leased all the same.
    void noteNotSent(long long rowId);
    // As soon as the modem or the gateway answered. The entry is decided also when the disk does
    // not take it (platform::Error): the caller stores the outcome in the database all the same.
    // Raises std::logic_error for a row the journal does not hold.
    void noteOutcome(long long rowId, Outcome outcome, const std::string& at, const std::string& detail = {});
    // The database has stored the row's outcome, or its lease was given back; a row not held is
    // passed over. Once nothing is left the file is emptied, and once compactLines lines were
    // appended since the file was last written whole it is written anew with the entries held,
    // so that a long pass, in which some row is always in hand, keeps it small. Raises platform::Error when the disk does not
    // take it; the entry is gone all the same (at worst the next start stores the same outcome again).
    void noteStored(long long rowId);

    // Decided entries not stored yet, and undecided ones, in the order they were noted.
    const std::vector<Entry>& pending() const { return m_entries; }
    // The row's entry, if the journal holds it.
    std::optional<Entry> find(long long rowId) const;

  private:
    void appendLine(const std::string& line);
    void writeWhole();

    std::string m_path;
    FileOpener m_openFile;
    std::unique_ptr<platform::DurableAppendFile> m_file;
    std::unique_ptr<platform::FileLock> m_lock;
    std::vector<Entry> m_entries;
    // Rows whose S line the disk refused: it may be on the disk all the same, so the next line
    // written says that they did not go out.
    std::vector<long long> m_notSent;
    bool m_lineOpen = false; // a refused write may have left part of a line at the end
    size_t m_compactLines;
    size_t m_linesAppended = 0; // since the file was last written whole
};

} // namespace mis::sms
