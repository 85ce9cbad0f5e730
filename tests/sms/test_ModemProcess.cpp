// The real TorvanixSMS with the modem simulator on a pseudo-terminal and the real database: a
// message is never sent twice when the database goes away while the modem answers, and a modem
// that keeps an ESC sent outside PDU entry in its command line (and so misses the command after
// it) is brought back after it was unplugged, as it was taken at start-up.
#include "shared/Gbk.h"
#include "sms/peers/DbProxy.h"
#include "sms/peers/ModemFixture.h"

#include <gtest/gtest.h>

using mis::test::waitFor;
using namespace std::chrono_literals;

namespace {

class ModemProcessTest : public mis::test::ModemFixture {};

TEST_F(ModemProcessTest, DatabaseAwayWhileTheModemAnswersNeverSendsTheMessageTwice) {
    configure(m_device);
    inject("set PDU delay 1500");
    mis::test::DbProxy proxy(dbPort());
    const long long id = queue("13912345678", "only once");
    auto service = startService({}, proxy.port());
    ASSERT_TRUE(waitFor([&] { return warningsLike("%" + G("正在发送") + "%") == 1; }, 60s))
        << service->output();
    proxy.cut(); // the modem takes the message while the database is away
    ASSERT_TRUE(waitFor([&] { return sent().size() == 1; }, 30s)) << service->output();
    // ... and the service has found the database away.
    ASSERT_TRUE(waitFor([&] { return service->output().find("TorvanixSMS: ") != std::string::npos; }, 30s))
        << service->output();
    proxy.restore();
    ASSERT_TRUE(waitFor([&] { return done(id); }, 60s)) << service->output();
    EXPECT_EQ(result(id), G("发送成功"));
    // Passes after the database came back: the next row goes out, the first not again.
    const long long next = queue("13912345678", "the next");
    ASSERT_TRUE(waitFor([&] { return done(next); }, 30s)) << service->output();
    ASSERT_EQ(sent().size(), 2u) << "sent twice";
    EXPECT_EQ(sent()[1].text, "the next");
    EXPECT_EQ(service->stop(), 0) << service->output();
}

TEST_F(ModemProcessTest, ModemThatMissesTheCommandAfterEscIsBackAfterReplugging) {
    m_sim.stop();
    const std::string link = m_dir.file("ttyESC"); // taken over again on the return
    ASSERT_NO_THROW(m_sim.start(m_dir.file("modem.log"), {"--link", link}));
    inject("esc keep");
    configure(link);
    auto service = startService({{"MIS_SMS_LINK_RETRY_MS", "200"}});
    const long long first = queue("13912345678", "before");
    ASSERT_TRUE(waitFor([&] { return done(first); }, 60s)) << service->output();
    EXPECT_EQ(result(first), G("发送成功"));

    m_sim.kill();
    ASSERT_TRUE(waitFor([&] { return warnings(link + G("：端口已断开")) == 1; })) << service->output();
    ASSERT_NO_THROW(m_sim.start(m_dir.file("modem.log"), {"--link", link}));
    inject("esc keep");
    const long long second = queue("13912345678", "after");
    ASSERT_TRUE(waitFor([&] { return done(second); }, 60s)) << service->output();
    EXPECT_EQ(result(second), G("发送成功"));
    EXPECT_EQ(warnings(link + G("：短信猫已恢复")), 1u);
    EXPECT_EQ(service->stop(), 0) << service->output();
}

} // namespace
