// The store on the three nodes of a Galera cluster (scripts/cluster.sh; scripts/test.sh starts
// one and names its first port in MIS_TEST_CLUSTER_PORT): a node that is not in the Primary
// component is passed over like a lost server, a service whose node is killed stores its outcome
// through another, and services on two nodes keep their status rows without conflicts.
#include "shared/Gbk.h"
#include "sms/MessageStore.h"
#include "sms/ServiceConnection.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

using mis::db::ConnectionParams;
using mis::sms::Lease;
using mis::sms::MessageStore;
using mis::sms::ServiceConnection;
using mis::sms::StatusRow;

namespace {

std::string G(const char* utf8) {
    return mis::utf8ToGbk(utf8);
}

unsigned firstPort() {
    const char* port = std::getenv("MIS_TEST_CLUSTER_PORT");
    return port ? static_cast<unsigned>(std::atoi(port)) : 0;
}

ConnectionParams node(int n) {
    ConnectionParams p = ConnectionParams::forServer("127.0.0.1");
    p.port = firstPort() + static_cast<unsigned>(n) - 1;
    p.connectTimeoutSeconds = 3;
    return p;
}

// Runs scripts/cluster.sh with args on the test's cluster; true when it succeeded.
bool cluster(const std::string& args) {
    const char* source = std::getenv("MIS_SOURCE_DIR");
    const std::string command = "MIS_CLUSTER_PORT=" + std::to_string(firstPort()) + " '" +
                                std::string(source ? source : ".") + "/scripts/cluster.sh' " + args;
    return std::system(command.c_str()) == 0;
}

// A node's view of itself, or "" when it does not answer.
std::string statusOf(int n, const char* variable) {
    try {
        mis::db::Connection c;
        c.open(node(n));
        const auto r = c.queryText(std::string("SHOW GLOBAL STATUS LIKE '") + variable + "'");
        return r.empty() ? "" : r.text(0, "Value");
    } catch (const mis::db::DbError&) {
        return "";
    }
}

// Waits for what a cluster does in its own time (failure detection, a node's return), up to
// two minutes.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 1200; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Cuts node n off from the other two (Galera's gmcast.isolate): it leaves the Primary
// component but still answers, refusing statements with 1047.
void isolate(int n, bool on) {
    mis::db::Connection c;
    c.open(node(n));
    c.queryText(on ? "SET GLOBAL wsrep_provider_options='gmcast.isolate=1'"
                   : "SET GLOBAL wsrep_provider_options='gmcast.isolate=0'");
}

class ClusterStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!firstPort())
            GTEST_SKIP() << "no cluster (scripts/test.sh starts one; MIS_TEST_CLUSTER_PORT names it)";
        ASSERT_TRUE(cluster("start")) << "the cluster does not answer";
        admin.open(node(1));
        // Another node's commit is applied here a moment later: the checks wait for every
        // commit the cluster has made before they read.
        admin.execute("SET SESSION wsrep_sync_wait=1");
        admin.execute("delete from sendsms");
        admin.execute("delete from warning");
    }
    void TearDown() override {
        if (!firstPort())
            return;
        // Every node back in the Primary component for the next test.
        for (int n = 1; n <= 3; ++n)
            if (statusOf(n, "wsrep_cluster_status") == "non-Primary")
                isolate(n, false);
        cluster("start");
        for (int n = 1; n <= 3; ++n)
            EXPECT_TRUE(eventually([n] { return statusOf(n, "wsrep_ready") == "ON"; })) << "node " << n;
    }
    size_t count(const std::string& sql, const std::vector<mis::db::Param>& params = {}) {
        return admin.query(sql, params).rowCount();
    }

    mis::db::Connection admin; // node 1
};

// A node that leaves the Primary component answers but cannot serve: the service is not
// refused, it moves on. Its write in hand is made on the next node of its list; a node that is
// not ready is passed over at the opening; with no ready node left the store is down (worth
// waiting for), not refusing.
TEST_F(ClusterStoreTest, ANodeOutsideThePrimaryComponentIsPassedOver) {
    ServiceConnection onThree({node(3), node(1), node(2)}, ServiceConnection::kDefaultStatementSeconds);
    MessageStore store(onThree);
    store.insertWarning(G("一般"), "on node 3", "2026-12-14 10:00:00");
    EXPECT_EQ(onThree.serverAddress(), node(3).address());

    isolate(3, true);
    ASSERT_TRUE(eventually([] { return statusOf(3, "wsrep_ready") == "OFF"; }));
    ASSERT_TRUE(eventually([] { return statusOf(1, "wsrep_cluster_size") == "2"; }));

    store.insertWarning(G("一般"), "moved on", "2026-12-14 10:00:01");
    EXPECT_EQ(onThree.serverAddress(), node(1).address());
    EXPECT_EQ(count("select 1 from warning where WarningMSG in ('on node 3','moved on')"), 2u);

    ServiceConnection fresh({node(3), node(2)}, ServiceConnection::kDefaultStatementSeconds);
    MessageStore other(fresh);
    EXPECT_TRUE(other.dueRows("2099-01-01 00:00:00").empty());
    EXPECT_EQ(fresh.serverAddress(), node(2).address());

    ServiceConnection onlyThree({node(3)}, ServiceConnection::kDefaultStatementSeconds);
    MessageStore alone(onlyThree);
    try {
        alone.insertWarning(G("一般"), "nowhere", "2026-12-14 10:00:02");
        FAIL() << "a node outside the Primary component took a write";
    } catch (const mis::db::DbError& e) {
        EXPECT_EQ(e.code(), 1047u) << e.what();
    }
    EXPECT_TRUE(onlyThree.isDown());

    isolate(3, false);
    ASSERT_TRUE(eventually([] { return statusOf(3, "wsrep_ready") == "ON"; }));
    alone.insertWarning(G("一般"), "nowhere", "2026-12-14 10:00:02");
    EXPECT_FALSE(onlyThree.isDown());
    EXPECT_EQ(count("select 1 from warning where WarningMSG='nowhere'"), 1u);
}

// A service leases a row on its node, and the node is killed during the send: the outcome is
// stored through the next node of its list at once, long before the lease runs out, and the
// lease is gone with it; another service never takes the row over.
TEST_F(ClusterStoreTest, AServiceWhoseNodeIsKilledStoresItsOutcomeThroughAnother) {
    admin.execute("insert into sendsms (DESTMOBILE,MSG) values ('13800138000','during the kill')");
    const long long id = static_cast<long long>(admin.lastInsertId());
    ServiceConnection onTwo({node(2), node(3)}, ServiceConnection::kDefaultStatementSeconds);
    MessageStore service(onTwo);
    ServiceConnection onOne({node(1)}, ServiceConnection::kDefaultStatementSeconds);
    MessageStore other(onOne);
    ASSERT_EQ(service.leaseRow(id, "pc2:1", 60), Lease::Taken);
    EXPECT_EQ(other.leaseRow(id, "pc1:1", 60), Lease::HeldElsewhere);

    ASSERT_TRUE(cluster("kill 2"));
    service.storeSendResult(id, "2026-12-14 10:00:00", G("发送成功"));
    EXPECT_EQ(onTwo.serverAddress(), node(3).address());
    EXPECT_EQ(count("select 1 from sendsms where id=? and sendresult=?", {id, G("发送成功")}), 1u);
    EXPECT_EQ(count("select 1 from sendsmslease where id=?", {id}), 0u);
    EXPECT_EQ(other.leaseRow(id, "pc1:1", 60), Lease::HeldElsewhere); // it has its outcome
}

// Two services of one machine on two nodes write their status at the same moment, again and
// again, while rows an earlier run left keep turning up for both to clean away: nobody sees an
// error (a certification conflict between them), and each keeps its own rows, the node it uses
// among them.
TEST_F(ClusterStoreTest, ServicesOnTwoNodesWriteTheirStatusWithoutConflicts) {
    admin.execute("drop table if exists smsstatus");
    constexpr int kMinutes = 30;
    std::string errors[2];
    std::atomic<int> ready = 0;
    auto service = [&](int n, const std::string& holder, const char* port) {
        try {
            ServiceConnection conn({node(n)}, ServiceConnection::kDefaultStatementSeconds);
            MessageStore store(conn);
            StatusRow own;
            own.host = "pc1";
            own.state = "running";
            StatusRow modem = own;
            modem.port = port;
            modem.state = "ready";
            store.readStatus();
            ++ready;
            while (ready < 2) {
            }
            for (int minute = 0; minute < kMinutes; ++minute) {
                if (n == 1)
                    conn.execute("insert into smsstatus (host,holder,port,state,heartbeat) values "
                                 "('pc1', ?, '', 'running', now() - interval 11 minute)",
                                 {"pc1:old" + std::to_string(minute)});
                own.sentToday = modem.sentToday = minute;
                store.writeStatus(holder, {own, modem});
            }
        } catch (const std::exception& e) {
            errors[n - 1] = e.what();
        }
    };
    std::thread a(service, 1, "pc1:a", "COM3"), b(service, 2, "pc1:b", "COM4");
    a.join();
    b.join();
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    ServiceConnection conn({node(3)}, ServiceConnection::kDefaultStatementSeconds);
    std::vector<StatusRow> rows;
    for (const StatusRow& r : MessageStore(conn).readStatus())
        if (r.holder == "pc1:a" || r.holder == "pc1:b")
            rows.push_back(r);
    ASSERT_EQ(rows.size(), 4u);
    for (const StatusRow& r : rows) {
        EXPECT_EQ(r.sentToday, kMinutes - 1) << r.holder << " " << r.port;
        EXPECT_EQ(r.server, node(r.holder == "pc1:a" ? 1 : 2).address()) << r.holder;
    }
}

} // namespace
