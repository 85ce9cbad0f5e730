#pragma once
#include "sms/modem/ReceivedMessage.h"

#include <string>
#include <vector>

namespace mis::sms {

// Joins the parts of concatenated incoming messages. Parts belong together when sender,
// reference and count agree; they are joined in the order of their numbers, whatever the order
// they came in. A group that stays incomplete is given up whole after a while (expire), with a
// mark in the text where each missing part belongs, so nothing received is dropped.
class PartAssembler {
  public:
    // A part as it arrived: the spool record that brought it, and when that was framed (local
    // time "yyyy-mm-dd hh:mm:ss").
    struct Piece {
        std::string spoolId;
        std::string framedAt;
        ReceivedMessage message;
    };
    // A whole message, or what arrived of one.
    struct Joined {
        std::vector<std::string> spoolIds; // every record it frees once stored, first arrival first
        ReceivedMessage message;           // part unset
        std::vector<int> missing;          // numbers of the parts that never came
    };

    // Adds a part. Returns the messages it finishes: its own group when it was the last part
    // missing; a group it cannot belong to (the same number again with another text: the sender
    // reused the reference) is returned incomplete first, and the part starts a new group. The
    // same part again (same text) is held with its group, and freed with it.
    std::vector<Joined> add(Piece piece);

    // Gives up every group whose first part was framed before cutoff (same form as framedAt),
    // in the order the groups began.
    std::vector<Joined> expire(const std::string& cutoff);

    size_t groupCount() const { return m_groups.size(); }

    // The text put where a missing part belongs (GBK): "[第n段未收到]".
    static std::string missingMark(int number);

  private:
    struct Group {
        std::string sender;
        int reference = 0;
        int count = 0;
        std::string framedAt;
        std::vector<std::string> spoolIds;
        std::vector<std::optional<ReceivedMessage>> parts; // by number - 1
    };
    static Joined join(Group& g);

    std::vector<Group> m_groups; // in the order they began
};

} // namespace mis::sms
