// Outgoing messages over 70 characters through the service in-process, at virtual time: sent as
// the parts of a concatenated message (3GPP TS 23.040 9.2.3.24.1), up to the configured number
// of parts, "发送成功" only when the modem took every part.
#include "sms/support/InProcessService.h"

#include <QString>
#include <gtest/gtest.h>

namespace mis::test {
namespace {

class LongMessageTest : public InProcessService {
  protected:
    void SetUp() override { configureModem(); }

    // A text of n characters, mixed Chinese and Latin (UTF-8).
    static std::string textOf(int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += i % 3 == 0 ? "长" : std::string(1, static_cast<char>('a' + i % 26));
        return out;
    }
    static std::string firstChars(const std::string& utf8, int n) {
        return QString::fromStdString(utf8).left(n).toStdString();
    }
    static int length(const std::string& utf8) {
        return static_cast<int>(QString::fromStdString(utf8).size());
    }
};

TEST_F(LongMessageTest, LongMessagesLeaveInPartsUpToTheCap) {
    struct Case {
        int maxParts;
        int length;
        std::vector<int> parts; // lengths of the parts the simulator takes; one whole message if empty
        int sent;               // characters that arrive
    };
    const std::vector<Case> cases = {
        {5, 70, {}, 70},
        {5, 71, {67, 4}, 71},
        {5, 150, {67, 67, 16}, 150},
        {5, 400, {67, 67, 67, 67, 67}, 335},
        {1, 150, {}, 70},
        {2, 150, {67, 67}, 134},
    };
    ASSERT_EQ(sms::ServiceOptions().maxParts, 5); // the shipped cap, the first rows' case
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " characters, at most " + std::to_string(c.maxParts) +
                     " parts");
        m_options.maxParts = c.maxParts;
        const size_t before = modemSent().size();
        const size_t warningsBefore = m_store.warnings().size();
        const std::string text = textOf(c.length);
        const long long id = m_store.queue("13912345678", G(text));
        startAndSettle();
        ASSERT_TRUE(advanceUntil([&] { return rowDone(id); }, 120000));
        EXPECT_EQ(result(id), "发送成功");

        const auto all = modemSent();
        const std::vector<Sent> out(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        std::string arrived;
        if (c.parts.empty()) {
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].parts, 0);
            arrived = out[0].text;
        } else {
            ASSERT_EQ(out.size(), c.parts.size());
            for (size_t i = 0; i < out.size(); ++i) {
                EXPECT_EQ(out[i].number, "13912345678");
                EXPECT_EQ(out[i].reference, out[0].reference);
                EXPECT_EQ(out[i].parts, static_cast<int>(c.parts.size()));
                EXPECT_EQ(out[i].part, static_cast<int>(i + 1));
                EXPECT_EQ(length(out[i].text), c.parts[i]);
                arrived += out[i].text;
            }
        }
        EXPECT_EQ(arrived, firstChars(text, c.sent));
        // Cut by the cap: said in a warning; one success warning for the whole message.
        const auto texts = m_store.warningTexts();
        const std::vector<std::string> mine(texts.begin() + static_cast<std::ptrdiff_t>(warningsBefore),
                                            texts.end());
        const auto count = [&](const std::string& part) {
            return std::count_if(mine.begin(), mine.end(),
                                 [&](const std::string& t) { return t.find(part) != std::string::npos; });
        };
        EXPECT_EQ(count("只发送前" + std::to_string(c.sent)), c.sent < c.length ? 1 : 0);
        EXPECT_EQ(count("：发送短信[" + text + "]成功"), 1);
        m_sms.reset();
    }
}

// Each message in parts has a reference of its own; a part the modem refuses fails the whole
// message, and the next message goes out whole again.
TEST_F(LongMessageTest, APartTheModemRefusesFailsTheMessage) {
    m_beforeStart = [](SimulatedModemPort& port) {
        ASSERT_EQ(port.control("set PDU error every 4"), "ok"); // the second part of the second message
    };
    const long long first = m_store.queue("13912345678", G(textOf(100)));
    const long long second = m_store.queue("13912345678", G(textOf(100)));
    const long long third = m_store.queue("13912345678", G(textOf(100)));
    startAndSettle();
    ASSERT_TRUE(advanceUntil([&] { return rowDone(first) && rowDone(second) && rowDone(third); }, 300000));
    EXPECT_EQ(result(first), "发送成功");
    EXPECT_EQ(result(second), "发送失败");
    EXPECT_EQ(result(third), "发送成功");
    const auto out = modemSent();
    ASSERT_EQ(out.size(), 5u); // the refused part is not among them
    EXPECT_NE(out[0].reference, out[2].reference);
    EXPECT_NE(out[2].reference, out[3].reference);
    EXPECT_EQ(out[3].part, 1);
    EXPECT_EQ(out[4].part, 2);
    EXPECT_EQ(out[3].text + out[4].text, textOf(100));
    EXPECT_EQ(warningsWith("：发送短信[" + textOf(100) + "]失败"), 1u);
}

} // namespace
} // namespace mis::test
