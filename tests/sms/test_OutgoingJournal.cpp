// The outgoing journal: what the database has not taken comes back at the next start, a crash at
// any byte leaves the state of the last whole line, and a disk that refuses a write never makes
// a row look sent or lose the rows noted after it.
#include "sms/OutgoingJournal.h"

#include "platform/Error.h"
#include "platform/FileLock.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <stdexcept>

using mis::platform::DurableAppendFile;
using mis::sms::OutgoingJournal;
using Entry = OutgoingJournal::Entry;
using Outcome = OutgoingJournal::Outcome;

namespace {

Entry undecided(long long row, const std::string& startedAt) {
    Entry e;
    e.rowId = row;
    e.startedAt = startedAt;
    return e;
}

Entry decided(long long row, const std::string& startedAt, Outcome outcome, const std::string& decidedAt,
              const std::string& detail = {}) {
    Entry e = undecided(row, startedAt);
    e.outcome = outcome;
    e.decidedAt = decidedAt;
    e.detail = detail;
    return e;
}

Entry leased(long long row, const std::string& holder, Entry e = {}) {
    e.rowId = row;
    e.holder = holder;
    return e;
}

std::vector<Entry> reopened(const std::string& path) {
    return OutgoingJournal(path).open();
}

// "无应答" in GBK, with the bytes the file format escapes.
const std::string kDetail = "\xCE\xDE\xD3\xA6\xB4\xF0\tCR\rLF\n\\x\x01";

TEST(OutgoingJournal, WhatTheDatabaseHasNotTakenComesBackInOrder) {
    mis::test::TempDir dir;
    const std::string path = dir.file("SendSMS.journal");
    const std::vector<Entry> expected = {
        decided(2, "2026-12-13 10:00:02", Outcome::Failed, "2026-12-13 10:00:12", kDetail),
        undecided(3, "2026-12-13 10:00:03"),
        decided(4, "2026-12-13 10:00:04", Outcome::Sent, "2026-12-13 10:00:14"),
    };
    {
        OutgoingJournal journal(path);
        EXPECT_TRUE(journal.open().empty()); // no file yet
        for (long long row : {1, 2, 3, 4})
            journal.noteSending(row, "2026-12-13 10:00:0" + std::to_string(row));
        journal.noteOutcome(1, Outcome::Sent, "2026-12-13 10:00:11");
        journal.noteOutcome(2, Outcome::Failed, "2026-12-13 10:00:12", kDetail);
        journal.noteOutcome(4, Outcome::Sent, "2026-12-13 10:00:14");
        journal.noteStored(1);
        journal.noteStored(99); // not held: nothing to do
        EXPECT_EQ(journal.pending(), expected);
        EXPECT_EQ(journal.find(3), expected[1]);
        EXPECT_FALSE(journal.find(1));
    }
    // One journal at a time holds the file, as one service does: Windows replaces no file that
    // another one still holds open.
    {
        OutgoingJournal again(path);
        EXPECT_EQ(again.open(), expected);
        // Rewritten with those alone.
        EXPECT_EQ(mis::test::readFile(path),
                  "S\t2\t2026-12-13 10:00:02\n"
                  "O\t2\t2026-12-13 10:00:12\tfailed\t\xCE\xDE\xD3\xA6\xB4\xF0\\tCR\\rLF\\n\\\\x\\x01\n"
                  "S\t3\t2026-12-13 10:00:03\n"
                  "S\t4\t2026-12-13 10:00:04\n"
                  "O\t4\t2026-12-13 10:00:14\tsent\t\n");
        EXPECT_EQ(again.pending(), expected);
        // Once the database has taken everything the file is empty.
        for (long long row : {4, 2, 3})
            again.noteStored(row);
        EXPECT_TRUE(again.pending().empty());
        EXPECT_EQ(mis::test::readFile(path), "");
    }
    EXPECT_TRUE(reopened(path).empty());
}

TEST(OutgoingJournal, ARowIdMayComeAgainOnceStored) {
    mis::test::TempDir dir;
    const std::string path = dir.file("SendSMS.journal");
    {
        OutgoingJournal journal(path);
        journal.open();
        // Stored while another row is still held: its D line stays in the file.
        journal.noteSending(5, "2026-12-13 10:00:00");
        journal.noteOutcome(5, Outcome::Sent, "2026-12-13 10:00:01");
        journal.noteSending(6, "2026-12-13 10:00:02");
        journal.noteStored(5);
        journal.noteSending(5, "2026-12-13 11:00:00");
        // Stored when nothing else was held: the file was emptied in between.
        journal.noteSending(7, "2026-12-13 11:00:01");
        journal.noteOutcome(7, Outcome::Failed, "2026-12-13 11:00:02", "ERROR");
        journal.noteStored(7);
        journal.noteSending(7, "2026-12-13 12:00:00");

        // A row held is not noted twice; an outcome needs its row.
        EXPECT_THROW(journal.noteSending(5, "2026-12-13 12:00:01"), std::logic_error);
        EXPECT_THROW(journal.noteOutcome(8, Outcome::Sent, "2026-12-13 12:00:02"), std::logic_error);
    }
    EXPECT_EQ(reopened(path),
              (std::vector<Entry>{undecided(6, "2026-12-13 10:00:02"), undecided(5, "2026-12-13 11:00:00"),
                                  undecided(7, "2026-12-13 12:00:00")}));
}

TEST(OutgoingJournal, ACrashAtAnyByteLeavesTheStateOfTheLastWholeLine) {
    mis::test::TempDir dir;
    const std::string path = dir.file("SendSMS.journal");
    // The file after each step, and what the journal held then.
    std::vector<std::pair<size_t, std::vector<Entry>>> states = {{0, {}}};
    {
        OutgoingJournal journal(path);
        journal.open();
        auto step = [&](auto note) {
            note(journal);
            states.emplace_back(mis::test::readFile(path).size(), journal.pending());
        };
        step([](OutgoingJournal& j) { j.noteLeasing(1, "pc:1/0a"); });
        step([](OutgoingJournal& j) { j.noteSending(1, "2026-12-13 10:00:01"); });
        step([](OutgoingJournal& j) { j.noteSending(2, "2026-12-13 10:00:02"); });
        step([](OutgoingJournal& j) { j.noteLeasing(4, "pc:1/0a"); });
        step([](OutgoingJournal& j) { j.noteOutcome(1, Outcome::Sent, "2026-12-13 10:00:11"); });
        step([](OutgoingJournal& j) { j.noteOutcome(2, Outcome::Failed, "2026-12-13 10:00:12", kDetail); });
        step([](OutgoingJournal& j) { j.noteStored(1); });
        step([](OutgoingJournal& j) { j.noteSending(3, "2026-12-13 10:00:03"); });
    }
    const std::string whole = mis::test::readFile(path);
    ASSERT_EQ(states.back().first, whole.size());

    const std::string cut = dir.file("cut.journal");
    for (size_t at = 0; at <= whole.size(); ++at) {
        SCOPED_TRACE("cut at " + std::to_string(at));
        mis::test::writeFile(cut, whole.substr(0, at));
        auto state = states.begin();
        while (std::next(state) != states.end() && std::next(state)->first <= at)
            ++state;
        {
            OutgoingJournal journal(cut);
            ASSERT_EQ(journal.open(), state->second);
            if (at == whole.size() || whole[at] != '\n')
                continue;
            // A whole record that lost only its LF: what is noted next does not run into it.
            journal.noteSending(9, "2026-12-13 10:00:09");
        }
        std::vector<Entry> next = state->second;
        next.push_back(undecided(9, "2026-12-13 10:00:09"));
        ASSERT_EQ(reopened(cut), next);
    }
}

// A row is noted before its lease is asked for: after a crash the journal tells the rows that
// were only leased (their leases to be given back) from those handed over.
TEST(OutgoingJournal, LeasedRowsComeBackWithTheirHolderUntilHandedOver) {
    mis::test::TempDir dir;
    const std::string path = dir.file("SendSMS.journal");
    const std::string holder = "pc:1/0123456789abcdef \t"; // escaped like any text
    {
        OutgoingJournal journal(path);
        journal.open();
        journal.noteLeasing(1, holder);
        journal.noteLeasing(2, holder);
        journal.noteSending(2, "2026-12-13 10:00:02");
        journal.noteLeasing(3, holder);
        journal.noteSending(3, "2026-12-13 10:00:03");
        journal.noteOutcome(3, Outcome::Sent, "2026-12-13 10:00:13");
        journal.noteLeasing(4, holder);
        journal.noteStored(4); // its lease given back
        journal.noteLeasing(5, holder);
        journal.noteSending(5, "2026-12-13 10:00:05");
        journal.noteNotSent(5); // the transport kept it after all
        EXPECT_THROW(journal.noteLeasing(1, holder), std::logic_error);
        EXPECT_THROW(journal.noteSending(2, "2026-12-13 10:00:04"), std::logic_error);
        EXPECT_THROW(journal.noteOutcome(1, Outcome::Sent, "2026-12-13 10:00:05"), std::logic_error);
    }
    const std::vector<Entry> expected = {
        leased(1, holder), leased(2, holder, undecided(2, "2026-12-13 10:00:02")),
        leased(3, holder, decided(3, "2026-12-13 10:00:03", Outcome::Sent, "2026-12-13 10:00:13")),
        leased(5, holder)};
    EXPECT_EQ(reopened(path), expected);
    EXPECT_FALSE(expected[0].handedOver());
    EXPECT_TRUE(expected[1].handedOver());
}

// Two services on one journal would each take the other's rows for their own.
TEST(OutgoingJournal, OneJournalHoldsTheFileAtATime) {
    mis::test::TempDir dir;
    const std::string path = dir.file("SendSMS.journal");
    auto first = std::make_unique<OutgoingJournal>(path);
    first->open();
    OutgoingJournal second(path);
    try {
        second.open();
        FAIL() << "a second journal opened the file";
    } catch (const mis::platform::FileLock::Held& e) {
        // Named where the system can tell (wine's restart manager cannot).
        EXPECT_TRUE(e.holder().pid == 0 || e.holder().pid == QCoreApplication::applicationPid())
            << e.holder().pid;
    }
    first.reset();
    EXPECT_NO_THROW(second.open());
}

// A disk that refuses appends while told to, in one of the ways a write fails.
enum class Refusal { None, NothingWritten, HalfWritten, NotFlushed };

class RefusingFile : public DurableAppendFile {
  public:
    RefusingFile(std::unique_ptr<DurableAppendFile> real, const Refusal& refusal)
        : m_real(std::move(real)), m_refusal(refusal) {}

    void append(std::string_view bytes) override {
        switch (m_refusal) {
        case Refusal::None:
            m_real->append(bytes);
            return;
        case Refusal::NothingWritten:
            break;
        case Refusal::HalfWritten:
            m_real->append(bytes.substr(0, bytes.size() / 2));
            break;
        case Refusal::NotFlushed: // on the disk after all, but reported failed
            m_real->append(bytes);
            break;
        }
        throw mis::platform::Error("cannot write: No space left on device");
    }

  private:
    std::unique_ptr<DurableAppendFile> m_real;
    const Refusal& m_refusal;
};

TEST(OutgoingJournal, ADiskThatRefusesAWriteNeverMakesARowLookSentOrLosesLaterRows) {
    const struct {
        Refusal refusal;
        bool outcomeOnDisk; // the refused outcome of row 1 reached the file after all
    } cases[] = {
        {Refusal::NothingWritten, false}, {Refusal::HalfWritten, false}, {Refusal::NotFlushed, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.refusal));
        mis::test::TempDir dir;
        const std::string path = dir.file("SendSMS.journal");
        Refusal refusal = Refusal::None;
        {
            OutgoingJournal journal(path, [&](const std::string& p) {
                return std::make_unique<RefusingFile>(DurableAppendFile::open(p), refusal);
            });
            journal.open();
            journal.noteSending(1, "2026-12-13 10:00:01");

            refusal = c.refusal;
            // The modem has answered: decided all the same, for the database.
            EXPECT_THROW(journal.noteOutcome(1, Outcome::Sent, "2026-12-13 10:00:11"), mis::platform::Error);
            EXPECT_EQ(journal.find(1)->outcome, Outcome::Sent);
            refusal = Refusal::None;
            journal.noteSending(2, "2026-12-13 10:00:02");

            refusal = c.refusal;
            // Not noted: the caller does not send it.
            EXPECT_THROW(journal.noteSending(3, "2026-12-13 10:00:03"), mis::platform::Error);
            EXPECT_FALSE(journal.find(3));
            refusal = Refusal::None;
            journal.noteSending(4, "2026-12-13 10:00:04");
            EXPECT_EQ(journal.pending().size(), 3u);
        }
        // Rows 2 and 4 are whole; row 3 never comes back as one that may have gone out.
        const Entry first = c.outcomeOnDisk
                                ? decided(1, "2026-12-13 10:00:01", Outcome::Sent, "2026-12-13 10:00:11")
                                : undecided(1, "2026-12-13 10:00:01");
        EXPECT_EQ(reopened(path), (std::vector<Entry>{first, undecided(2, "2026-12-13 10:00:02"),
                                                      undecided(4, "2026-12-13 10:00:04")}));

        // Once the disk takes writes again the journal is written anew from what it holds: the
        // refused outcome is on the disk then, and a leased row whose hand-over was refused is
        // only leased.
        {
            OutgoingJournal journal(path, [&](const std::string& p) {
                return std::make_unique<RefusingFile>(DurableAppendFile::open(p), refusal);
            });
            journal.open();
            journal.noteLeasing(5, "pc:1/0a");
            refusal = c.refusal;
            EXPECT_THROW(journal.noteOutcome(2, Outcome::Failed, "2026-12-13 10:00:12"),
                         mis::platform::Error);
            EXPECT_THROW(journal.noteSending(5, "2026-12-13 10:00:05"), mis::platform::Error);
            EXPECT_EQ(journal.find(5), leased(5, "pc:1/0a"));
            refusal = Refusal::None;
            journal.rewrite();
        }
        EXPECT_EQ(reopened(path),
                  (std::vector<Entry>{
                      first, decided(2, "2026-12-13 10:00:02", Outcome::Failed, "2026-12-13 10:00:12"),
                      undecided(4, "2026-12-13 10:00:04"), leased(5, "pc:1/0a")}));
    }

    // A folder that cannot be written.
    OutgoingJournal nowhere("/proc/no-such-folder/SendSMS.journal");
    EXPECT_THROW(nowhere.open(), std::exception);
    EXPECT_THROW(nowhere.noteSending(1, "2026-12-13 10:00:01"), std::runtime_error);
    EXPECT_FALSE(nowhere.find(1));
}

} // namespace

// A long pass always has some row in hand, so the journal never empties: settled records are
// compacted away all the same, and what is held comes back whole after any compaction.
TEST(OutgoingJournal, StaysSmallDuringALongPassThatNeverEmptiesIt) {
    mis::test::TempDir dir;
    const std::string path = dir.file("SendSMS.journal");
    // A small bound, so that the test writes a few hundred durable lines, not thousands.
    constexpr size_t kBound = 40;
    const long long rows = static_cast<long long>(kBound) * 3;
    size_t largest = 0;
    {
        OutgoingJournal journal(path, &DurableAppendFile::open, kBound);
        journal.open();
        // Row 1 stays in hand the whole time (a send on a slow network).
        journal.noteLeasing(1, "svc/1");
        journal.noteSending(1, "2026-12-13 10:00:00");
        for (long long id = 2; id < rows; ++id) {
            journal.noteLeasing(id, "svc/1");
            journal.noteSending(id, "2026-12-13 10:00:01");
            journal.noteOutcome(id, Outcome::Sent, "2026-12-13 10:00:02");
            journal.noteStored(id);
            largest = std::max(largest, mis::test::readFile(path).size());
        }
        journal.noteLeasing(rows, "svc/1");
        journal.noteSending(rows, "2026-12-13 10:00:03");
        journal.noteOutcome(rows, Outcome::Failed, "2026-12-13 10:00:04", kDetail);
    }
    // A line is about 30 bytes; without compaction the file would pass 10 KB.
    EXPECT_LT(largest, (kBound + 8) * 40);
    EXPECT_EQ(reopened(path),
              (std::vector<Entry>{leased(1, "svc/1", undecided(1, "2026-12-13 10:00:00")),
                                  leased(rows, "svc/1",
                                         decided(rows, "2026-12-13 10:00:03", Outcome::Failed,
                                                 "2026-12-13 10:00:04", kDetail))}));
}
