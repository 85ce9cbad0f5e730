// The real TorvanixSMS with the modem simulator on a pseudo-terminal and the test database, for
// what only the programs show: the serial device, the settings read from the environment, the
// spool file and SIGTERM. The timers are scaled down; the behaviour behind each case is tested
// in-process at virtual time.
#include "sms/peers/ModemFixture.h"

#include <QString>

using mis::test::waitFor;
using namespace std::chrono_literals;

namespace {

class ModemServiceProcessTest : public mis::test::ModemFixture {};

// Queued rows leave through the device as PDUs the simulator decodes back, a long one in as many
// parts as MIS_SMS_MAX_PARTS allows, and each row ends "发送成功".
TEST_F(ModemServiceProcessTest, QueuedRowsLeaveThroughTheDeviceAndAreRecorded) {
    configure(m_device);
    std::string longText;
    for (int i = 0; i < 150; ++i)
        longText += i % 3 == 0 ? "长" : std::string(1, static_cast<char>('a' + i % 26));
    const long long a = queue("13912345678", G("您好，会议改到三点。"));
    const long long b = queue("13912345678", G(longText));
    auto service = startService({{"MIS_SMS_MAX_PARTS", "2"}});
    ASSERT_TRUE(waitFor([&] { return done(a) && done(b); }, 60s)) << service->output();
    EXPECT_EQ(service->stop(), 0) << service->output();
    EXPECT_EQ(result(a), G("发送成功"));
    EXPECT_EQ(result(b), G("发送成功"));
    const auto out = sent();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].number, "13912345678");
    EXPECT_EQ(out[0].text, "您好，会议改到三点。");
    EXPECT_EQ(out[1].parts, 2);
    EXPECT_EQ(out[2].parts, 2);
    EXPECT_EQ(out[1].text + out[2].text, QString::fromStdString(longText).left(134).toStdString());
    EXPECT_EQ(warningsLike("%" + G("只发送前134") + "%"), 1u);
    EXPECT_EQ(warnings(m_device + G("：发送短信[您好，会议改到三点。]成功")), 1u);
}

// An incoming message read from the device is stored in RECVSMS.
TEST_F(ModemServiceProcessTest, IncomingMessageIsStored) {
    configure(m_device);
    auto service = startService();
    ASSERT_TRUE(waitFor([&] { return initialised(); })) << service->output();
    inject("stamp 26/12/13,09:01:02+32");
    inject("cmt +8613700000001 你好，普通短信");
    ASSERT_TRUE(waitFor([&] { return receivedCount() == 1; })) << service->output();
    EXPECT_EQ(service->stop(), 0) << service->output();
    const auto r = received();
    EXPECT_EQ(r.text(0, "FROMMOBILE"), "13700000001");
    EXPECT_EQ(r.text(0, "MSG"), G("你好，普通短信"));
    EXPECT_EQ(r.text(0, "SendTime"), "2026-12-13 09:01:02");
}

// The simulator ends (its pseudo-terminal closes) and starts again under the same name: the
// service takes the device for lost, keeps the row queued meanwhile, and sends it once the
// device is back, without a restart.
TEST_F(ModemServiceProcessTest, ModemUnpluggedAndBackOnTheSameDevice) {
    m_sim.stop();
    const std::string link = m_dir.file("ttyMODEM"); // a name of its own, taken over on the return
    ASSERT_NO_THROW(m_sim.start(m_dir.file("modem.log"), {"--link", link}));
    configure(link);
    auto service = startService({{"MIS_SMS_LINK_RETRY_MS", "200"}});
    ASSERT_TRUE(waitFor([&] { return warnings(link + G("：初始化成功")) == 1; })) << service->output();
    const long long pid = service->pid();

    m_sim.kill();
    const std::string lost = link + G("：端口已断开"), back = link + G("：短信猫已恢复");
    ASSERT_TRUE(waitFor([&] { return warnings(lost) == 1; })) << service->output();
    const long long id = queue("13912345678", "queued while unplugged");

    ASSERT_NO_THROW(m_sim.start(m_dir.file("modem.log"), {"--link", link}));
    ASSERT_TRUE(waitFor([&] { return done(id); }, 30s)) << service->output();
    EXPECT_EQ(result(id), G("发送成功"));
    EXPECT_EQ(warnings(lost), 1u);
    EXPECT_EQ(warnings(back), 1u);
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(service->pid(), pid);
    EXPECT_EQ(service->stop(), 0) << service->output();
}

// SIGTERM while the modem is still taking a message: the send finishes and is recorded, the
// process ends cleanly, and the next row stays queued.
TEST_F(ModemServiceProcessTest, StopDuringASendFinishesItAndSendsNothingMore) {
    configure(m_device);
    inject("set PDU delay 1500");
    const long long a = queue("13912345678", "first");
    const long long b = queue("13912345678", "second");
    auto service = startService();
    ASSERT_TRUE(waitFor([&] { return !sent().empty(); })) << service->output(); // its PDU is in
    EXPECT_EQ(service->stop(), 0) << service->output();
    EXPECT_EQ(result(a), G("发送成功"));
    EXPECT_FALSE(done(b));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].text, "first");
    EXPECT_EQ(warnings(G("[Vesparin] 短信服务器停止提供服务。")), 1u);
}

} // namespace
