// Outgoing messages over 70 characters through the real TorvanixSMS and the modem simulator:
// sent as the parts of a concatenated message (3GPP TS 23.040 9.2.3.24.1), up to
// MIS_SMS_MAX_PARTS parts, "发送成功" only when the modem took every part.
#include "sms/peers/ModemFixture.h"

#include <QString>

using mis::test::waitFor;
using namespace std::chrono_literals;

namespace {

class LongMessageServiceTest : public mis::test::ModemFixture {
  protected:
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
};

TEST_F(LongMessageServiceTest, LongMessagesLeaveInPartsUpToTheCap) {
    struct Case {
        const char* maxParts; // MIS_SMS_MAX_PARTS, nullptr for the default
        int length;
        std::vector<int> parts; // lengths of the parts the simulator takes; one whole message if empty
        int sent;               // characters that arrive
    };
    const std::vector<Case> cases = {
        {nullptr, 70, {}, 70},
        {nullptr, 71, {67, 4}, 71},
        {nullptr, 150, {67, 67, 16}, 150},
        {nullptr, 400, {67, 67, 67, 67, 67}, 335},
        {"1", 150, {}, 70},
        {"2", 150, {67, 67}, 134},
    };
    configure(m_device);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " characters, MIS_SMS_MAX_PARTS " +
                     (c.maxParts ? c.maxParts : "unset"));
        db.clear({"sendsms", "warning"});
        const size_t before = sent().size();
        const std::string text = textOf(c.length);
        std::map<std::string, std::string> env = {{"MIS_SMS_MODEM_SCALE", "0.1"}};
        if (c.maxParts)
            env.emplace("MIS_SMS_MAX_PARTS", c.maxParts);
        auto service = startService(env);
        ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();
        const long long id = queue("13912345678", G(text));
        ASSERT_TRUE(waitFor([&] { return done(id); }, 60s)) << service->output();
        EXPECT_EQ(service->stop(), 0) << service->output();
        EXPECT_EQ(result(id), G("发送成功"));

        const auto all = sent();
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
                EXPECT_EQ(QString::fromStdString(out[i].text).size(), c.parts[i]);
                arrived += out[i].text;
            }
        }
        EXPECT_EQ(arrived, firstChars(text, c.sent));
        // Cut by the cap: said in a warning.
        EXPECT_EQ(warningsLike("%" + G("只发送前") + std::to_string(c.sent) + "%"),
                  c.sent < c.length ? 1u : 0u);
        EXPECT_EQ(warningsLike("%" + G("：发送短信[") + "%" + G("]成功")), 1u);
    }
}

// Each message in parts has a reference of its own; a part the modem refuses fails the whole
// message, and the next message goes out whole again.
TEST_F(LongMessageServiceTest, APartTheModemRefusesFailsTheMessage) {
    configure(m_device);
    inject("set PDU error every 4"); // the fourth PDU: the second part of the second message
    auto service = startService({{"MIS_SMS_MODEM_SCALE", "0.1"}});
    ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();
    const long long first = queue("13912345678", G(textOf(100)));
    const long long second = queue("13912345678", G(textOf(100)));
    const long long third = queue("13912345678", G(textOf(100)));
    ASSERT_TRUE(waitFor([&] { return done(first) && done(second) && done(third); }, 90s))
        << service->output();
    EXPECT_EQ(service->stop(), 0) << service->output();
    EXPECT_EQ(result(first), G("发送成功"));
    EXPECT_EQ(result(second), G("发送失败"));
    EXPECT_EQ(result(third), G("发送成功"));
    const auto out = sent();
    ASSERT_EQ(out.size(), 5u); // the refused part is not among them
    EXPECT_NE(out[0].reference, out[2].reference);
    EXPECT_NE(out[2].reference, out[3].reference);
    EXPECT_EQ(out[3].part, 1);
    EXPECT_EQ(out[4].part, 2);
    EXPECT_EQ(out[3].text + out[4].text, textOf(100));
}

} // namespace
