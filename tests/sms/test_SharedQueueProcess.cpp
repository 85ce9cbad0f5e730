// Two real TorvanixSMS on one database, each with a modem of its own (MIS_SMS_PORTS), one of
// them killed in the middle of the queue and started again: no row is sent twice and none is
// lost. The row the killed service was sending is recorded failed with its warning.
#include "sms/peers/ModemFixture.h"

#include <gmock/gmock.h>

#include <set>

using mis::test::waitFor;
using namespace std::chrono_literals;

namespace {

class SharedQueueProcessTest : public mis::test::ModemFixture {
  protected:
    void SetUp() override {
        ModemFixture::SetUp();
        ASSERT_NO_THROW(m_device2 = m_sim2.start(m_dir.file("modem2.log"), {"--link", m_dir.file("modem2")}));
    }
    void TearDown() override {
        m_sim2.stop();
        ModemFixture::TearDown();
    }
    // A service that takes the modem on device only, with its own spool and journal.
    std::unique_ptr<mis::test::ServiceProcess> serviceOn(const std::string& device, const std::string& name) {
        return startService({{"MIS_SMS_PORTS", device},
                             {"MIS_SMS_SPOOL", m_dir.file(name + ".spool")},
                             {"MIS_SMS_JOURNAL", m_dir.file(name + ".journal")}});
    }
    size_t doneCount() {
        return std::stoul(
            sql().query("select count(*) as n from sendsms where sendtime is not null").text(0, "n"));
    }

    mis::test::SimulatorProcess m_sim2;
    std::string m_device2;
};

TEST_F(SharedQueueProcessTest, AKilledServiceLosesNoRowAndSendsNoneTwice) {
    configure(m_device);
    configure(m_device2);
    // A network that takes a little while, so that the kill finds sends in hand.
    inject("set PDU delay 150");
    ASSERT_EQ(m_sim2.control("set PDU delay 150"), "ok");
    std::vector<long long> ids;
    for (int i = 0; i < 60; ++i)
        ids.push_back(queue("139000001" + std::to_string(10 + i), "shared " + std::to_string(i)));

    auto a = serviceOn(m_device, "a");
    auto b = serviceOn(m_device2, "b");
    ASSERT_TRUE(waitFor([&] { return sent().size() >= 8; }, 60s)) << a->output();
    a->kill();
    a = serviceOn(m_device, "a"); // the journal of the killed run, the same modem
    ASSERT_TRUE(waitFor([&] { return doneCount() == ids.size(); }, 120s)) << a->output() << b->output();
    EXPECT_EQ(a->stop(), 0) << a->output();
    EXPECT_EQ(b->stop(), 0) << b->output();

    std::vector<std::string> texts;
    for (const auto* log : {"modem.log", "modem2.log"})
        for (const Sent& m : mis::test::simulatorLog(m_dir.file(log), "sent"))
            texts.push_back(m.text);
    const std::set<std::string> went(texts.begin(), texts.end());
    EXPECT_EQ(went.size(), texts.size()) << "a row went out twice";
    EXPECT_FALSE(mis::test::simulatorLog(m_dir.file("modem2.log"), "sent").empty());
    size_t failed = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::string text = "shared " + std::to_string(i);
        if (result(ids[i]) != G("发送成功")) {
            ++failed;
            continue;
        }
        EXPECT_TRUE(went.count(text)) << text << " recorded sent, never sent";
    }
    EXPECT_LE(failed, 1u) << "rows failed beyond the one in hand at the kill";
    EXPECT_EQ(warningsLike("%" + G("上次停止时正在发送此短信") + "%"), failed);
}

} // namespace
