// The spool file of received reports: records survive a new start in their order, done ones do
// not, a record cut off by a crash is ignored, and every byte of a report comes back.
#include "sms/ReceivedSpool.h"

#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

using mis::sms::ReceivedSpool;
using mis::sms::RecvItem;

namespace {

std::string contents(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

void appendRaw(const std::string& path, const std::string& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

TEST(ReceivedSpool, EveryByteOfAReportComesBack) {
    const RecvItem items[] = {
        {"+CMT: \"+8613912345678\",,\"26/12/13,10:20:30+32\",145,4,0,0,\"+86138\",145,4", "Y"},
        {"tab\there", "cr\rlf\nboth\r\n"},
        {"back\\slash \\t not a tab", std::string("nul\0ctl\x01\x1F\x7F", 10)},
        {"\xD5\x5C\xB0\xA1 GBK", "\x80\xFF\xFE"},
        {"", ""},
    };
    for (const RecvItem& item : items) {
        ReceivedSpool::Record r{"0123456789ABCDEF", "2026-12-13 10:20:30", item};
        const std::string line = ReceivedSpool::formatRecord(r);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.find('\r'), std::string::npos);
        ReceivedSpool::Record back;
        ASSERT_TRUE(ReceivedSpool::parseRecord(line, back)) << line;
        EXPECT_EQ(back, r);
    }
    ReceivedSpool::Record r;
    for (const char* bad :
         {"", "R", "D\t0123456789ABCDEF", "R\tshort\t2026-12-13 10:20:30\ta\tb",
          "R\t0123456789ABCDEF\t2026-12-13 10:20:30\ta", "R\t0123456789ABCDEF\t2026-12-13 10:20:30\ta\\q\tb",
          "R\t0123456789ABCDEF\t2026-12-13 10:20:30\ta\\x4\tb"})
        EXPECT_FALSE(ReceivedSpool::parseRecord(bad, r)) << bad;
}

TEST(ReceivedSpool, WhatIsNotDoneComesBackInOrderAtTheNextStart) {
    mis::test::TempDir dir;
    const std::string path = dir.file("RecvSMS.spool");
    std::vector<ReceivedSpool::Record> added;
    {
        ReceivedSpool spool(path);
        EXPECT_TRUE(spool.open().empty()); // no file yet
        std::string error;
        for (int i = 0; i < 5; ++i) {
            added.push_back(spool.add({"h" + std::to_string(i), "d" + std::to_string(i)},
                                      "2026-12-13 10:20:3" + std::to_string(i), error));
            EXPECT_EQ(error, "");
        }
        EXPECT_NE(added[0].id, added[1].id);
        spool.done({added[1].id, added[3].id});
        EXPECT_EQ(spool.pendingCount(), 3u);
    }
    // One spool at a time holds the file, as one service does: Windows replaces no file that
    // another spool still holds open.
    {
        ReceivedSpool again(path);
        const auto back = again.open();
        ASSERT_EQ(back.size(), 3u);
        EXPECT_EQ(back[0], added[0]);
        EXPECT_EQ(back[1], added[2]);
        EXPECT_EQ(back[2], added[4]);
        // Rewritten with those alone.
        EXPECT_EQ(contents(path), ReceivedSpool::formatRecord(added[0]) + "\n" +
                                      ReceivedSpool::formatRecord(added[2]) + "\n" +
                                      ReceivedSpool::formatRecord(added[4]) + "\n");
        // Once nothing is left the file is empty.
        again.done({added[0].id, added[2].id, added[4].id});
        EXPECT_EQ(contents(path), "");
    }
    EXPECT_TRUE(ReceivedSpool(path).open().empty());
}

TEST(ReceivedSpool, ARecordCutOffByACrashAndForeignLinesAreIgnored) {
    mis::test::TempDir dir;
    const std::string path = dir.file("RecvSMS.spool");
    ReceivedSpool::Record whole{"00000000000000AA", "2026-12-13 10:20:30", {"h", "d"}};
    appendRaw(path, "something else\n" + ReceivedSpool::formatRecord(whole) + "\n" +
                        ReceivedSpool::formatRecord({"00000000000000BB", "2026-12-13 10:20:31", {"h2", "d2"}})
                            .substr(0, 30));
    ReceivedSpool::Record next;
    {
        ReceivedSpool spool(path);
        const auto back = spool.open();
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0], whole);
        // What follows is appended to a clean file.
        std::string error;
        next = spool.add({"h3", "d3"}, "2026-12-13 10:20:32", error);
    }
    const auto again = ReceivedSpool(path).open();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1], next);
}

TEST(ReceivedSpool, AFolderThatCannotBeWrittenIsReported) {
    ReceivedSpool spool("/proc/no-such-folder/RecvSMS.spool");
    EXPECT_THROW(spool.open(), std::exception);
    std::string error;
    const auto r = spool.add({"h", "d"}, "2026-12-13 10:20:30", error);
    EXPECT_NE(error, "");
    EXPECT_EQ(r.item.data, "d"); // still handed on
}

} // namespace
