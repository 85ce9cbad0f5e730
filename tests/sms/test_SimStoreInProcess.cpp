// Messages the modem keeps in its store instead of handing them to the line (after a reset,
// with a routing it refuses, or because it always stores), through the service in-process at
// virtual time: each is read, stored once and deleted from the modem.
#include "sms/support/InProcessService.h"

#include <gmock/gmock.h>

using testing::Contains;
using testing::HasSubstr;
using testing::UnorderedElementsAreArray;

namespace mis::test {
namespace {

class SimStoreTest : public InProcessService {
  protected:
    void SetUp() override { configureModem(); }

    void inject(const std::string& line) { ASSERT_EQ(control(line), "ok") << line; }
    size_t onSim() { return m_port->simulator().storedCount(); }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& r : m_store.received())
            out.push_back(U(r.text));
        return out;
    }
    // The commands the modem took, in order.
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const SimulatedCommand& c : simulatorCommands(m_dir.file("modem.log")))
            out.push_back(c.command);
        return out;
    }
    bool allStored(size_t n) { return m_store.received().size() >= n && onSim() == 0; }
};

// The modem restarts (banners, or only its echo back) and forgets its routing: what arrives
// meanwhile lands in its store without a notice, in text and PDU form, whole or in parts. The
// service sets the modem up again, reads every message, stores it once and deletes it; what
// arrives afterwards is noticed again and read at once.
struct ResetCase {
    const char* reset;
    bool sendAfter; // a queued row makes the service talk to the modem: a quiet reset shows
                    // itself only in the echo of the next command
};

void PrintTo(const ResetCase& c, std::ostream* os) {
    *os << c.reset;
}

class ModemReset : public SimStoreTest, public testing::WithParamInterface<ResetCase> {};

TEST_P(ModemReset, MessagesStoredMeanwhileAreReadStoredOnceAndDeleted) {
    const ResetCase c = GetParam();
    startAndSettle();
    inject(c.reset);
    inject("cmt +8613912345671 重启后一");
    inject("pdu 13912345672 重启后二");
    inject("long cmt +8613912345673 " + std::string(80, 'x'));
    ASSERT_EQ(onSim(), 4u);
    if (c.sendAfter)
        m_store.queue("13912345678", G("发出去"));
    ASSERT_TRUE(advanceUntil([&] { return allStored(3); }, 120000)) << onSim() << " left on the SIM";
    EXPECT_THAT(texts(), UnorderedElementsAreArray(
                             std::vector<std::string>{"重启后一", "重启后二", std::string(80, 'x')}));
    EXPECT_EQ(warningsWith("短信猫已重新启动"), 1u);
    const auto cmds = commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "AT+CNMI=3,1,0,0,1"), c.sendAfter ? 4 : 2);
    EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(),
                            [](const std::string& s) { return s.starts_with("AT+CMGD="); }),
              4);

    inject("cmt +8613912345674 恢复后");
    ASSERT_TRUE(advanceUntil([&] { return allStored(4); }, 10000));
    m_clock.advance(60000);
    EXPECT_EQ(m_store.received().size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Banners, ModemReset, testing::Values(ResetCase{"reset", false}));
INSTANTIATE_TEST_SUITE_P(EchoOnly, ModemReset, testing::Values(ResetCase{"reset quiet", true}));

// A modem that always stores and says so with +CMTI: each notice is read at once when idle, and
// after the send in hand when one runs; no dialogue runs inside a send.
TEST_F(SimStoreTest, StoreNoticesAreReadAndWaitForTheSendInHand) {
    startAndSettle();
    inject("store always");
    inject("cmt +8613912345671 通知一");
    ASSERT_TRUE(advanceUntil([&] { return allStored(1); }, 10000));

    const long long row = m_store.queue("13912345678", G("发送中"));
    inject("set AT+CMGS report"); // a message arrives while the send runs
    ASSERT_TRUE(advanceUntil([&] { return rowDone(row) && allStored(2); }, 120000));
    EXPECT_EQ(result(row), "发送成功");
    EXPECT_EQ(texts(), (std::vector<std::string>{"通知一", "命令之间到达的短信"}));
    // The read came after the send had switched back to text format.
    const auto cmds = commands();
    const auto sent = std::find(cmds.rbegin(), cmds.rend(), "AT+CMGF=1");
    const auto read = std::find_if(cmds.rbegin(), cmds.rend(),
                                   [](const std::string& s) { return s.starts_with("AT+CMGR="); });
    EXPECT_LT(read - cmds.rbegin(), sent - cmds.rbegin());
}

// The service goes away after a message was read from the modem and before it was deleted
// there (once stored, or while still in the spool because the database is away): after the
// restart the modem still holds it and lists it again; it is stored once and then deleted.
class RestartBeforeDelete : public SimStoreTest, public testing::WithParamInterface<bool> {};

TEST_P(RestartBeforeDelete, StoresNothingTwice) {
    const bool databaseAway = GetParam();
    // Waiting on the SIM when the service starts, as the modem keeps it across the restart.
    m_beforeStart = [](SimulatedModemPort& port) {
        port.control("stamp 26/12/13,10:20:30+32");
        port.control("route store");
        port.control("cmt +8613912345671 只存一次");
    };
    start();
    m_port->unplugOnWrite("AT+CMGD"); // gone before the delete
    ASSERT_TRUE(advanceUntil([&] { return m_sms->configLoaded(); }, 60000));
    m_store.setDown(databaseAway);
    ASSERT_TRUE(advanceUntil([&] { return (m_sms->modem() && m_sms->modem()->lost()); }, 120000));
    m_clock.advance(5000);
    EXPECT_EQ(m_store.received().size(), databaseAway ? 0u : 1u);

    m_store.setDown(false);
    start();
    ASSERT_TRUE(advanceUntil([&] { return allStored(1); }, 120000));
    m_clock.advance(10000);
    EXPECT_EQ(texts(), (std::vector<std::string>{"只存一次"}));
}

INSTANTIATE_TEST_SUITE_P(StoredOrSpooled, RestartBeforeDelete, testing::Bool());

// A modem that refuses the routing asked for keeps new messages in its store without a word:
// a severe warning says so, and the store is read every 30 s, so they arrive all the same.
TEST_F(SimStoreTest, RefusedRoutingIsASevereWarningAndTheStoreIsPolled) {
    m_beforeStart = [](SimulatedModemPort& port) {
        port.control("set AT+CNMI cms 303");
        port.control("route store");
    };
    startAndSettle();
    ASSERT_EQ(warningsWith("：短信猫拒绝AT+CNMI=3,2,0,0,1（+CMS ERROR: 303），新短信不会自动送达"), 1u);
    const auto& w = m_store.warnings();
    EXPECT_TRUE(std::any_of(w.begin(), w.end(), [&](const FakeSmsStore::Warning& x) {
        return U(x.level) == "严重" && U(x.message).find("AT+CNMI") != std::string::npos;
    }));

    inject("cmt +8613912345671 轮询一");
    const qint64 before = m_clock.nowMs();
    ASSERT_TRUE(advanceUntil([&] { return allStored(1); }, 60000));
    EXPECT_LE(m_clock.nowMs() - before, 31000);
    inject("pdu 13912345672 轮询二");
    ASSERT_TRUE(advanceUntil([&] { return allStored(2); }, 60000));
    EXPECT_EQ(texts(), (std::vector<std::string>{"轮询一", "轮询二"}));
}

} // namespace
} // namespace mis::test
