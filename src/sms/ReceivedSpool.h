#pragma once
#include "platform/DurableFile.h"
#include "sms/modem/RecvItem.h"

#include <memory>
#include <string>
#include <vector>

namespace mis::sms {

// The durable spool of received reports: every report the framer cuts out of the modem's data
// is appended (and on the disk) before anything else happens to it, and marked done once the
// message it belongs to is stored. What is not done when the service ends is read back at the
// next start, in the order it arrived.
//
// The file is text, one record a line, fields separated by a TAB:
//   R <id> <framed at, yyyy-mm-dd hh:mm:ss> <header line> <data line>   a framed report
//   D <id> [<id> ...]                                                  those reports are done
// Ids are 16 upper-case hex digits, random, so that an id is never used twice, also across
// restarts (the store keeps the ids of stored messages to store each once). In the header and
// data fields the bytes "\", TAB, CR, LF and the other control bytes are written as "\\", "\t",
// "\r", "\n" and "\xHH"; all other bytes (GBK text) as they are. A last line without its LF is
// a record cut off by a crash and is ignored, as are lines of any other form.
class ReceivedSpool {
  public:
    struct Record {
        std::string id;
        std::string framedAt; // local time "yyyy-mm-dd hh:mm:ss"
        RecvItem item;

        bool operator==(const Record&) const = default;
    };

    explicit ReceivedSpool(std::string path) : m_path(std::move(path)) {}

    const std::string& path() const { return m_path; }

    // Reads the file and returns the records not done, in their order; rewrites the file with
    // them alone. A missing file holds none. Raises mis::Error when the file cannot be read,
    // platform::Error when it cannot be written.
    std::vector<Record> open();

    // Appends a record for a framed report and returns it with its new id (or with id, when
    // given: a key made from the message itself). When the disk does not take it, error says why
    // and the record is known to this object only.
    Record add(const RecvItem& item, const std::string& framedAt, std::string& error,
               const std::string& id = {});

    // Marks records done. Once none is left the file is emptied. Raises platform::Error.
    void done(const std::vector<std::string>& ids);

    size_t pendingCount() const { return m_pending.size(); }

    // A line of the file for a record, and the record a line holds (false for any other line);
    // the line has no LF.
    static std::string formatRecord(const Record& r);
    static bool parseRecord(std::string_view line, Record& r);

  private:
    void appendLine(const std::string& line);

    std::string m_path;
    std::unique_ptr<platform::DurableAppendFile> m_file;
    std::vector<std::string> m_pending; // ids, in their order
};

} // namespace mis::sms
