// Joining the parts of concatenated incoming messages (3GPP TS 23.040 9.2.3.24.1): order of
// arrival, parts that never come, the same part twice, a reference used again.
#include "sms/PartAssembler.h"

#include "shared/Gbk.h"

#include <gtest/gtest.h>

using namespace mis::sms;

namespace {

// Part number of count of reference 7 from 13912345678, text t, framed at minute m of the day.
PartAssembler::Piece piece(int number, int count, const std::string& t, int minute = 0, int reference = 7,
                           const std::string& sender = "13912345678") {
    // The stamp ends in the part number, so part 1 of any group carries "2026-12-13 10:00:01:032",
    // the stamp the joined message is expected to keep.
    ReceivedMessage m{sender,
                      t,
                      "2026-12-13 10:00:0" + std::to_string(number) + ":032",
                      {},
                      MessagePart{reference, count, number}};
    // "2026-12-13 10:MM:00" is 19 characters plus the terminator, so 20 bytes hold it; minute 10
    // gives "2026-12-13 10:10:00", the framing time that expire compares against.
    char at[20];
    std::snprintf(at, sizeof at, "2026-12-13 10:%02d:00", minute);
    // The spool id joins the sender's last two digits, the reference, the number and the text:
    // piece(2, 3, "B") gives "id787-2B". Equal arguments always give equal ids, and the tests
    // rebuild a piece to learn its id.
    return {"id" + sender.substr(9) + std::to_string(reference) + "-" + std::to_string(number) + t, at, m};
}

TEST(PartAssembler, JoinsPartsInTheOrderOfTheirNumbers) {
    const struct {
        const char* what;
        std::vector<int> order;
    } cases[] = {
        {"in order", {1, 2, 3}},
        {"reversed", {3, 2, 1}},
        {"middle last", {1, 3, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PartAssembler a;
        std::vector<PartAssembler::Joined> done;
        for (size_t i = 0; i < c.order.size(); ++i) {
            const int n = c.order[i];
            // Part n carries letter 'A' + n - 1, so "ABC" comes out only if the parts are sorted
            // by number; add returns a joined message only on the last arrival.
            done = a.add(piece(n, 3, std::string(1, static_cast<char>('A' + n - 1))));
            EXPECT_EQ(done.empty(), i + 1 < c.order.size());
        }
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].message.text, "ABC");
        EXPECT_EQ(done[0].message.sender, "13912345678");
        EXPECT_EQ(done[0].message.stamp, "2026-12-13 10:00:01:032"); // the first part's
        EXPECT_FALSE(done[0].message.part);
        EXPECT_TRUE(done[0].missing.empty());
        // Every spool record is freed with it, first arrival first: that one is its key.
        ASSERT_EQ(done[0].spoolIds.size(), 3u);
        // Built again with the first arrival's arguments to get that piece's id for comparison.
        EXPECT_EQ(done[0].spoolIds[0],
                  piece(c.order[0], 3, std::string(1, static_cast<char>('A' + c.order[0] - 1))).spoolId);
        EXPECT_EQ(a.groupCount(), 0u);
    }
}

TEST(PartAssembler, KeepsMessagesOfOtherSendersReferencesAndCountsApart) {
    PartAssembler a;
    EXPECT_TRUE(a.add(piece(1, 2, "a1")).empty());
    EXPECT_TRUE(a.add(piece(1, 2, "b1", 0, 8)).empty());                // other reference
    EXPECT_TRUE(a.add(piece(1, 2, "c1", 0, 7, "13700000000")).empty()); // other sender
    // Same sender and reference but a count of 3 still opens a fourth group, so the count is part
    // of what keeps groups apart.
    EXPECT_TRUE(a.add(piece(1, 3, "d1")).empty());                      // other count
    EXPECT_EQ(a.groupCount(), 4u);
    auto done = a.add(piece(2, 2, "b2", 0, 8));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].message.text, "b1b2");
    done = a.add(piece(2, 2, "a2"));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].message.text, "a1a2");
    // Groups b and a left once joined; c and d stay held.
    EXPECT_EQ(a.groupCount(), 2u);
}

TEST(PartAssembler, SamePartTwiceIsHeldWithItsGroup) {
    PartAssembler a;
    EXPECT_TRUE(a.add(piece(1, 2, "x")).empty());
    PartAssembler::Piece again = piece(1, 2, "x");
    // A fresh spool id makes the copy's record countable among the three freed.
    again.spoolId = "again";
    EXPECT_TRUE(a.add(again).empty());
    auto done = a.add(piece(2, 2, "y"));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].message.text, "xy");
    EXPECT_EQ(done[0].spoolIds.size(), 3u); // the copy's record is freed too
}

TEST(PartAssembler, ReferenceUsedAgainEndsTheEarlierMessageIncomplete) {
    PartAssembler a;
    EXPECT_TRUE(a.add(piece(1, 2, "old")).empty());
    // Unlike the copy in the test above, this part 1 carries other text; the held group is closed
    // with its part 2 marked missing, and the new part starts a group of its own.
    auto done = a.add(piece(1, 2, "new"));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].message.text, "old" + PartAssembler::missingMark(2));
    EXPECT_EQ(done[0].missing, std::vector<int>{2});
    done = a.add(piece(2, 2, "er"));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].message.text, "newer");
}

TEST(PartAssembler, GroupsThatStayIncompleteAreGivenUpWithMarks) {
    PartAssembler a;
    a.add(piece(2, 4, "B", 10));
    a.add(piece(4, 4, "D", 11));
    a.add(piece(1, 2, "x", 20, 9));
    // The ref 9 group, framed at 10:20, is still held after the 10:15 cutoff, which is why one
    // group remains below.
    EXPECT_TRUE(a.expire("2026-12-13 10:10:00").empty()); // framed at the cutoff: not before it
    auto done = a.expire("2026-12-13 10:15:00");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].message.text,
              PartAssembler::missingMark(1) + "B" + PartAssembler::missingMark(3) + "D");
    EXPECT_EQ(done[0].missing, (std::vector<int>{1, 3}));
    // Part 1 never came, so the stamp is that of part 2, the lowest part received.
    EXPECT_EQ(done[0].message.stamp, "2026-12-13 10:00:02:032");
    EXPECT_EQ(a.groupCount(), 1u);
    EXPECT_EQ(PartAssembler::missingMark(3), mis::utf8ToGbk("[第3段未收到]"));
}

TEST(PartAssembler, LostCharactersOfEachPartAreKept) {
    PartAssembler a;
    PartAssembler::Piece p1 = piece(1, 2, "?");
    p1.message.lostHex = "D83DDE00";
    a.add(p1);
    auto done = a.add(piece(2, 2, "ok"));
    ASSERT_EQ(done.size(), 1u);
    // Each part's lost characters are prefixed with its part number.
    EXPECT_EQ(done[0].message.lostHex, "1:D83DDE00");
}

} // namespace
