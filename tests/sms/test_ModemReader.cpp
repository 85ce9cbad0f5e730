// The reader of the modem's output: every line classified once, as the answer to the command in
// hand, a report with its body, a notice or a stray line, whatever the bytes' split.
#include "sms/modem/ModemReader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using mis::sms::AtAnswer;
using mis::sms::ModemEvent;
using mis::sms::ModemReader;

namespace {

// An event as one short text: "A(ok) OK | info | info", "P", "R header | body", "N line",
// "N! line" (a banner), "S line".
std::string describe(const ModemEvent& e) {
    // Each event kind becomes one short text, so a whole stream's events compare as a plain vector
    // of strings against the expected lists in the cases below.
    switch (e.kind) {
    case ModemEvent::Kind::Answer: {
        // Indexed by the final kind's underlying value, so the first four values of that kind read
        // as ok, error, cms and cme in this order.
        static const char* const finals[] = {"ok", "error", "cms", "cme"};
        std::string s =
            std::string("A(") + finals[static_cast<int>(e.answer.final)] + ") " + e.answer.finalLine;
        // Information lines follow the final line in the order they came, e.g. "A(ok) OK | +CPIN:
        // READY | +CFUN: 1".
        for (const std::string& info : e.answer.info)
            s += " | " + info;
        return s;
    }
    case ModemEvent::Kind::Prompt:
        return "P";
    // The header line, then the body as the reader framed it; a body of several lines keeps its
    // line breaks inside the text.
    case ModemEvent::Kind::Report:
        return "R " + e.item.mesg + " | " + e.item.data;
    // A banner, which the cases show for restart lines such as RDY or +CPIN: READY, is told apart
    // from an ordinary notice by the "N! " prefix.
    case ModemEvent::Kind::Notice:
        return (e.banner ? "N! " : "N ") + e.line;
    case ModemEvent::Kind::Stray:
        return "S " + e.line;
    }
    // Reached only when the kind holds a value none of the cases above name.
    return "?";
}

// Keeps the events' order, which the expected lists rely on.
std::vector<std::string> describe(const std::vector<ModemEvent>& events) {
    std::vector<std::string> out;
    for (const ModemEvent& e : events)
        out.push_back(describe(e));
    return out;
}

// Feeds the stream in the pieces that the cut positions make, with the command in hand, then
// lets the modem fall quiet.
std::vector<std::string> read(const std::optional<std::string>& command, const std::string& stream,
                              const std::vector<size_t>& cuts = {}) {
    // A fresh reader each call, so nothing held from one case or one split leaks into the next.
    ModemReader reader;
    // No command means every answer-like line is stray; an empty string still puts a command in
    // hand, which the cases use for the wait after the PDU.
    if (command)
        reader.beginCommand(*command);
    std::vector<std::string> events;
    // The cuts must rise and stay within the stream; a stream of 10 bytes cut at {3} is fed as
    // bytes 0 to 3, then 3 to 10, and a cut at 0 or at the end feeds one empty piece.
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(stream.size());
    for (size_t to : ends) {
        for (const std::string& e : describe(reader.feed(std::string_view(stream).substr(from, to - from))))
            events.push_back(e);
        from = to;
    }
    // The modem falls quiet after the stream.
    for (const std::string& e : describe(reader.settle()))
        events.push_back(e);
    return events;
}

// Full-parameter text headers whose last field is the body's length; kHeader2 differs in sender,
// time and that length.
const std::string kHeader =
    "+CMT: \"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,8,\"+8613800100500\",145,4";
const std::string kHeader2 =
    "+CMT: \"+8613700000000\",,\"08/05/12,14:31:00+32\",145,4,0,8,\"+8613800100500\",145,2";
// A plain-text header announcing a body of n bytes.
std::string plainHeader(int n) {
    // The same header with 0 where kHeader has 8 in the field before the length, and the length
    // given by n.
    return "+CMT: \"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,0,\"+8613800100500\",145," +
           std::to_string(n);
}
// The length field reads "x", so the cases expect the header itself as a stray line and the next
// line read on its own.
const std::string kBadHeader =
    "+CMT: \"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,8,\"+8613800100500\",145,x";
// The header of a modem without AT+CSDH=1 (3GPP TS 27.005 3.4.1): no length.
const std::string kShort = "+CMT: \"+8613900000041\",,\"26/12/13,23:39:03+32\"";
// The quoted name holds a comma, so the header has more commas than it has fields.
const std::string kShortNational = "+CMT: \"13900000041\",\"Zhang, San\",\"26/12/13,23:39:03+32\"";
// Full parameters with national numbers only: nothing in it reads '"+'.
const std::string kNational =
    "+CMT: \"13900000041\",,\"26/12/13,23:39:03+32\",129,4,0,0,\"13800100500\",129,38";
// Four lines, one of them "OK": 8 + 16 + 2 + 6 = 32 characters plus three breaks gives 35 when
// each break counts once and 38 when each CR LF counts two; the cases use both lengths.
const std::string kDearAll = "Dear all\r\nAttention please\r\nOK\r\nat 3pm";
const std::string kPdu = "0891683108100005F0040D91683119325476F8000880502141030023044F60597D";

// One stream and the events it must give, in order, once settle has run after the last piece.
struct Case {
    const char* what;
    std::optional<std::string> command; // in hand before the stream arrives
    std::string stream;
    std::vector<std::string> events;
};

// Built once and shared by the tests below, which replay the same cases whole and split.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        // Answers.
        {"information and result",
         "AT+CSCA?",
         "\r\n+CSCA: \"+8613800100500\",145\r\n\r\nOK\r\n",
         {"A(ok) OK | +CSCA: \"+8613800100500\",145"}},
        {"echo passed over", "ATE0V1", "ATE0V1\r\r\nOK\r\n", {"A(ok) OK"}},
        {"echo in other case, trailing blanks, an ESC left in front",
         "AT+CMGF=1 ",
         "\x1B"
         "at+cmgf=1  \r\nOK\r\n",
         {"A(ok) OK"}},
        {"lone LF line ends", "AT", "\nOK\n", {"A(ok) OK"}},
        {"lone CR line ends", "AT", "\rOK\r", {"A(ok) OK"}},
        {"refused by the network", "AT+CMGS=23", "\r\n+CMS ERROR: 500\r\n", {"A(cms) +CMS ERROR: 500"}},
        {"SIM failure, lower case", "AT+CPIN?", "\r\n+cme error: 10\r\n", {"A(cme) +cme error: 10"}},
        {"plain error", "AT+CNMI=3,2,0,0,1", "\r\nERROR\r\n", {"A(error) ERROR"}},
        {"no carrier", "AT", "\r\nNO CARRIER\r\n", {"A(error) NO CARRIER"}},
        {"what some modems say for an unknown command",
         "AT+CSDH=1",
         "\r\nCOMMAND NOT SUPPORT\r\n",
         {"A(error) COMMAND NOT SUPPORT"}},
        {"the PDU's answer", "", "\r\n+CMGS: 12\r\n\r\nOK\r\n", {"A(ok) OK | +CMGS: 12"}},
        {"only the first final belongs to the command",
         "AT",
         "\r\nOK\r\n\r\nOK\r\n\r\nERROR\r\n",
         {"A(ok) OK", "S OK", "S ERROR"}},
        {"results and information with no command in hand",
         std::nullopt,
         "\r\n+CMGS: 5\r\n\r\nOK\r\nAT\r\n",
         {"S +CMGS: 5", "S OK", "S AT"}},
        {"garbage and noise-only lines are stray, empty lines skipped",
         std::nullopt,
         "\r\n\r\n\n\r\x01\x1A\r\n\xB6\xCC\xD0\xC5\r\n",
         {"S \x01\x1A", "S \xB6\xCC\xD0\xC5"}},

        // The prompt.
        {"prompt after the echo", "AT+CMGS=23", "AT+CMGS=23\r\r\n> ", {"P"}},
        {"prompt with a line end after it", "AT+CMGS=23", "\r\n> \r\n", {"P"}},
        {"prompt with text after it", "AT+CMGS=23", "\r\n> 0891\r\nOK\r\n", {"P", "A(ok) OK | 0891"}},
        {"no prompt for another command", "AT+CMGF=0", "\r\n> \r\nOK\r\n", {"S > ", "A(ok) OK"}},
        {"no prompt with no command", std::nullopt, "\r\n> \r\n", {"S > "}},
        {"refused instead of a prompt", "AT+CMGS=23", "\r\nERROR\r\n", {"A(error) ERROR"}},

        // Reports and their bodies.
        {"UCS-2 text report",
         std::nullopt,
         "\r\n" + kHeader + "\r\n4F60597D\r\n",
         {"R " + kHeader + " | 4F60597D"}},
        {"a body that reads OK, while the send waits for its prompt",
         "AT+CMGS=23",
         "\r\n" + plainHeader(38) + "\r\nDear all\r\nAttention please\r\nOK\r\nat 3pm\r\n\r\n> ",
         {"R " + plainHeader(38) + " | Dear all\r\nAttention please\r\nOK\r\nat 3pm", "P"}},
        {"a body's line break as the sender wrote it",
         std::nullopt,
         plainHeader(11) + "\r\nHello\nWorld\r\n",
         {"R " + plainHeader(11) + " | Hello\nWorld"}},
        {"a body that begins like the prompt",
         "AT+CMGS=23",
         plainHeader(7) + "\r\n> hello\r\n> ",
         {"R " + plainHeader(7) + " | > hello", "P"}},
        {"an empty body",
         "AT",
         plainHeader(0) + "\r\n\r\nOK\r\n",
         {"R " + plainHeader(0) + " | ", "A(ok) OK"}},
        {"lines that overshoot the length are not body",
         "AT+CMGS=23",
         plainHeader(5) + "\r\nHi\r\nthere\r\nERROR\r\n",
         {"R " + plainHeader(5) + " | Hi", "A(error) ERROR | there"}},
        {"another report ends the search for the body",
         std::nullopt,
         plainHeader(90) + "\r\nHi\r\n\r\n" + kHeader2 + "\r\n0041\r\n",
         {"R " + plainHeader(90) + " | Hi", "R " + kHeader2 + " | 0041"}},
        {"a header without a length is dropped, the line after it read on its own",
         "AT",
         "\r\n" + kBadHeader + "\r\nbody\r\n\r\n" + kHeader2 + "\r\n0041\r\n\r\nOK\r\n",
         {"S " + kBadHeader, "R " + kHeader2 + " | 0041", "A(ok) OK | body"}},
        {"a length that is no number",
         std::nullopt,
         "+CMT: \"+86139\",99999999999999999999\r\nx\r\n",
         {"S +CMT: \"+86139\",99999999999999999999", "S x"}},
        {"full parameters with national numbers: the length counts",
         "",
         "\r\n" + kNational + "\r\n" + kDearAll + "\r\n\r\n+CMGS: 4\r\n\r\nOK\r\n",
         {"R " + kNational + " | " + kDearAll, "A(ok) OK | +CMGS: 4"}},
        {"line breaks counted as one character each, sent as CR LF",
         "",
         plainHeader(35) + "\r\n" + kDearAll + "\r\n\r\n+CMGS: 4\r\n\r\nOK\r\n",
         {"R " + plainHeader(35) + " | " + kDearAll, "A(ok) OK | +CMGS: 4"}},
        {"short header, sender in +86 form",
         std::nullopt,
         "\r\n" + kShort + "\r\nHello\r\n",
         {"R " + kShort + " | Hello"}},
        {"short header: the lines up to the modem's next output are body, OK among them",
         std::nullopt,
         "\r\n" + kShort + "\r\n" + kDearAll + "\r\n\r\n+CMTI: \"SM\",3\r\n",
         {"R " + kShort + " | " + kDearAll, "N +CMTI: \"SM\",3"}},
        {"short header while the send waits for +CMGS: its OK is body, not the answer",
         "",
         "\r\n" + kShortNational + "\r\n" + kDearAll + "\r\n\r\n+CMGS: 4\r\n\r\nOK\r\n",
         {"R " + kShortNational + " | " + kDearAll, "A(ok) OK | +CMGS: 4"}},
        {"short header while the send waits: a refusal ends the body",
         "",
         "\r\n" + kShort + "\r\nHi\r\n\r\nERROR\r\n",
         {"R " + kShort + " | Hi", "A(error) ERROR"}},
        {"short header while a command waits for its OK",
         "AT+CMGF=1",
         "\r\n" + kShort + "\r\n4F60597D\r\n\r\nOK\r\n",
         {"R " + kShort + " | 4F60597D", "A(ok) OK"}},
        {"short header before the prompt",
         "AT+CMGS=23",
         "\r\n" + kShort + "\r\nHi\r\n\r\n> ",
         {"R " + kShort + " | Hi", "P"}},
        {"two short reports",
         std::nullopt,
         "\r\n" + kShort + "\r\none\r\n\r\n" + kShortNational + "\r\n\r\ntwo\r\n",
         {"R " + kShort + " | one", "R " + kShortNational + " | \r\ntwo"}},
        {"PDU report", std::nullopt, "\r\n+CMT: ,24\r\n" + kPdu + "\r\n", {"R +CMT: ,24 | " + kPdu}},
        {"PDU status report",
         "AT",
         "\r\n+CDS: 25\r\n0891683108100005F006\r\nOK\r\n",
         {"R +CDS: 25 | 0891683108100005F006", "A(ok) OK"}},
        {"cell broadcast",
         std::nullopt,
         "\r\n+CBM: 88\r\n001000DD001133\r\n",
         {"R +CBM: 88 | 001000DD001133"}},
        {"a read message and the answer after it",
         "AT+CMGR=1",
         "\r\n+CMGR: \"REC "
         "UNREAD\",\"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,8,\"+86138\",145,2\r\n"
         "0041\r\n\r\nOK\r\n",
         {"R +CMGR: \"REC UNREAD\",\"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,8,\"+86138\",145,2 | "
          "0041",
          "A(ok) OK"}},
        {"a listing: each entry a report",
         "AT+CMGL=\"ALL\"",
         "\r\n+CMGL: 1,\"REC "
         "READ\",\"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,0,\"+86138\",145,2\r\nOK\r\n"
         "+CMGL: 2,0,,24\r\n" +
             kPdu + "\r\n\r\nOK\r\n",
         {"R +CMGL: 1,\"REC READ\",\"+8613912345678\",,\"08/05/12,14:30:00+32\",145,4,0,0,\"+86138\",145,2 | "
          "OK",
          "R +CMGL: 2,0,,24 | " + kPdu, "A(ok) OK"}},
        {"a report in the middle of an answer",
         "",
         "\r\n+CMGS: 4\r\n\r\n" + kHeader + "\r\n4F60597D\r\n\r\nOK\r\n",
         {"R " + kHeader + " | 4F60597D", "A(ok) OK | +CMGS: 4"}},

        // Notices and banners.
        {"new-message notices and calls, with a command in hand",
         "AT+CSQ",
         "\r\n+CMTI: \"SM\",3\r\n\r\nRING\r\n\r\n+CLIP: \"13912345678\",129\r\n+CSQ: 20,0\r\n\r\nOK\r\n",
         {"N +CMTI: \"SM\",3", "N RING", "N +CLIP: \"13912345678\",129", "A(ok) OK | +CSQ: 20,0"}},
        {"status report in text form",
         std::nullopt,
         "\r\n+CDS: 6,12,\"13912345678\",129,\"26/12/13,10:20:30+32\"\r\n",
         {"N +CDS: 6,12,\"13912345678\",129,\"26/12/13,10:20:30+32\""}},
        {"restart banners",
         std::nullopt,
         "\r\nRDY\r\n\r\n+CFUN: 1\r\n\r\n+CPIN: READY\r\n\r\nCall Ready\r\n\r\nSMS Ready\r\nSTART\r\nPB "
         "DONE\r\n",
         {"N! RDY", "N! +CFUN: 1", "N! +CPIN: READY", "N! Call Ready", "N! SMS Ready", "N! START",
          "N! PB DONE"}},
        {"radio switched off: a notice, no restart", std::nullopt, "\r\n+CFUN: 0\r\n", {"N +CFUN: 0"}},
        {"a restart in the middle of a command",
         "AT+CMGF=1",
         "\r\nRDY\r\n\r\n+CPIN: READY\r\n",
         {"N! RDY", "N! +CPIN: READY"}},
        {"+CPIN and +CFUN asked for are answers",
         "AT+CPIN?;+CFUN?",
         "\r\n+CPIN: READY\r\n+CFUN: 1\r\n\r\nOK\r\n",
         {"A(ok) OK | +CPIN: READY | +CFUN: 1"}},

        // Overlong lines.
        {"an overlong line is cut off and the rest of it dropped",
         "AT",
         std::string(5000, 'x') + "OK\r\nOK\r\n",
         {"S " + std::string(ModemReader::kMaxLine, 'x'), "A(ok) OK"}},
        {"a line of the longest length is kept",
         "AT",
         std::string(ModemReader::kMaxLine, 'y') + "\r\nOK\r\n",
         {"A(ok) OK | " + std::string(ModemReader::kMaxLine, 'y')}},
    };
    return all;
}

// Each stream fed as one piece must give exactly its expected events, no line missing or told
// twice.
TEST(ModemReader, ClassifiesEveryLineOnce) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read(c.command, c.stream), c.events);
    }
}

// The same cases fed in many splits must give the same events as the whole stream, so no event may
// depend on where a piece ends.
TEST(ModemReader, EventsDoNotDependOnHowTheBytesWereSplit) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        if (c.stream.size() > 1000)
            continue; // the overlong lines: cut at a few places below
        // A single cut at every position, the ends included.
        for (size_t at = 0; at <= c.stream.size(); ++at)
            ASSERT_EQ(read(c.command, c.stream, {at}), c.events) << "cut at " << at;
        // Three cuts in a row leave two one-byte pieces at every position, e.g. in the middle of a
        // CR LF or just before "> ".
        for (size_t at = 0; at + 2 <= c.stream.size(); ++at)
            ASSERT_EQ(read(c.command, c.stream, {at, at + 1, at + 2}), c.events) << "cuts at " << at;
        // Every byte fed alone, the harshest split.
        std::vector<size_t> everyByte;
        for (size_t at = 1; at < c.stream.size(); ++at)
            everyByte.push_back(at);
        ASSERT_EQ(read(c.command, c.stream, everyByte), c.events) << "byte by byte";
    }
    // The overlong cases are cut around kMaxLine, where the reader cuts the line, and just before
    // the stream's last line.
    for (const Case& c : cases()) {
        if (c.stream.size() <= 1000)
            continue;
        for (size_t at : {size_t(1), ModemReader::kMaxLine - 1, ModemReader::kMaxLine,
                          ModemReader::kMaxLine + 1, c.stream.size() - 4})
            EXPECT_EQ(read(c.command, c.stream, {at}), c.events) << c.what << ", cut at " << at;
    }
}

// A command given up before its final result: the information already held must not surface, and
// what comes later must not be taken for its answer.
TEST(ModemReader, ALateAnswerToAnAbandonedCommandIsStray) {
    ModemReader reader;
    reader.beginCommand("AT+CSQ");
    EXPECT_TRUE(reader.commandInHand());
    // Information alone gives no event; it waits for the final line.
    EXPECT_TRUE(reader.feed("\r\n+CSQ: 20,0\r\n").empty());
    reader.abandonCommand();
    EXPECT_FALSE(reader.commandInHand());
    // After abandonCommand the late OK has no command to answer, and the held +CSQ line is gone
    // with it.
    EXPECT_EQ(describe(reader.feed("\r\nOK\r\n")), std::vector<std::string>{"S OK"});

    // The next command's answer carries nothing of the abandoned one.
    reader.beginCommand("AT+CMGF=1");
    // The final line ends the command, so a second final right after it is stray.
    EXPECT_EQ(describe(reader.feed("\r\nOK\r\n")), std::vector<std::string>{"A(ok) OK"});
    EXPECT_FALSE(reader.commandInHand());
    EXPECT_EQ(describe(reader.feed("\r\nERROR\r\n")), std::vector<std::string>{"S ERROR"});
}

// A report arrives while the send waits for its prompt, its header cut in the middle.
TEST(ModemReader, ASendDialogueWithAMessageArrivingInTheMiddle) {
    ModemReader reader;
    reader.beginCommand("AT+CMGS=23");
    // The first 30 bytes of the header are held, and give no event until the body line has come.
    EXPECT_EQ(describe(reader.feed("\r\n" + kHeader.substr(0, 30))), std::vector<std::string>{});
    EXPECT_EQ(describe(reader.feed(kHeader.substr(30) + "\r\n4F60597D\r\n\r\n> ")),
              (std::vector<std::string>{"R " + kHeader + " | 4F60597D", "P"}));
    EXPECT_TRUE(reader.commandInHand()); // the prompt does not end the command
    // The PDU phase is begun as an empty command, and for it a "> " is not a prompt but a stray
    // line.
    reader.beginCommand("");
    EXPECT_EQ(describe(reader.feed("\r\n> \r\n+CMGS: 7\r\n\r\nOK\r\n")),
              (std::vector<std::string>{"S > ", "A(ok) OK | +CMGS: 7"}));
}

// A length of 90 that the lines never reach keeps the body open and holds everything after it,
// even the send's own answer.
TEST(ModemReader, SettleFramesABodyThatNeverReachesItsLength) {
    ModemReader reader;
    reader.beginCommand("");
    // A wrong length holds the lines after the body, the send's answer among them ...
    EXPECT_TRUE(reader.feed(plainHeader(90) + "\r\nHi\r\n+CMGS: 5\r\n\r\nOK\r\n").empty());
    EXPECT_TRUE(reader.commandInHand());
    // ... until the modem has been quiet for a while.
    EXPECT_EQ(describe(reader.settle()),
              (std::vector<std::string>{"R " + plainHeader(90) + " | Hi", "A(ok) OK | +CMGS: 5"}));
    // Nothing is left to give on a second settle.
    EXPECT_TRUE(reader.settle().empty());

    // A header still waiting for its body line keeps waiting.
    EXPECT_TRUE(reader.feed(kHeader + "\r\n").empty());
    // A header still without its first body line is not ended by quiet; the body line that follows
    // still joins it.
    EXPECT_TRUE(reader.settle().empty());
    EXPECT_EQ(describe(reader.feed("0041\r\n")), std::vector<std::string>{"R " + kHeader + " | 0041"});
}

// reset drops the half-read header, its partial body line and the command in hand.
TEST(ModemReader, ResetForgetsPartialInputAndTheCommand) {
    ModemReader reader;
    reader.beginCommand("AT+CMGS=23");
    EXPECT_TRUE(reader.feed("\r\n" + kHeader + "\r\n40").empty());
    reader.reset();
    EXPECT_FALSE(reader.commandInHand());
    EXPECT_EQ(reader.heldBytes(), 0u);
    // The leading LF ends an empty line that is skipped; with no command both OK and "> " are
    // stray.
    EXPECT_EQ(describe(reader.feed("\nOK\r\n> \r\n")), (std::vector<std::string>{"S OK", "S > "}));
}

TEST(ModemReader, HoldsABoundedAmountWhateverTheModemSends) {
    // Whatever the flood, the reader may hold at most eight of its longest lines at any moment.
    const size_t bound = 8 * ModemReader::kMaxLine;
    struct Flood {
        const char* what;
        std::optional<std::string> command;
        std::string head;
        std::string unit; // repeated
    };
    // Each flood is a head fed once and a unit fed 20000 times, built so that no line or body ever
    // completes or the reader must keep cutting.
    const Flood floods[] = {
        {"one endless line", "AT", "", "0123456789"},
        {"endless information lines", "AT", "", "+CSQ: 20,0\r\n"},
        {"an endless body that never adds up", std::nullopt, plainHeader(999999999) + "\r\n", "abc\r\n"},
        {"endless report headers", std::nullopt, "", "+CBM: 88\r\n"},
        {"an endless body of a short header", std::nullopt, kShort + "\r\n", "OK\r\n"},
    };
    for (const Flood& f : floods) {
        SCOPED_TRACE(f.what);
        ModemReader reader;
        if (f.command)
            reader.beginCommand(*f.command);
        size_t fed = 0, out = 0;
        // Adds the text that came out of every event, so the total can be checked against the
        // bytes fed.
        auto count = [&](const std::vector<ModemEvent>& events) {
            for (const ModemEvent& e : events)
                out += e.line.size() + e.item.mesg.size() + e.item.data.size();
        };
        count(reader.feed(f.head));
        fed += f.head.size();
        for (int i = 0; i < 20000; ++i) {
            count(reader.feed(f.unit));
            fed += f.unit.size();
            // Checked after every feed, not just at the end, so a reader that grows and then
            // shrinks still fails.
            ASSERT_LE(reader.heldBytes(), bound);
        }
        // More text out than in would mean some held bytes were given out twice.
        EXPECT_LE(out, fed); // nothing came out twice
    }
}

} // namespace
