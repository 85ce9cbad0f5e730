// The schedule the service ships with, and the test-only settings that shorten it.
#include "sms/ServiceTimings.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>
#include <cstdlib>
#include <vector>

using mis::sms::ServiceTimings;

namespace {

class ServiceTimingsTest : public ::testing::Test {
  protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        for (const char* name : {"MIS_SMS_TIMER_SCALE", "MIS_SMS_CONFIG_MS", "MIS_SMS_FIRST_PASS_MS",
                                 "MIS_SMS_ROW_PAUSE_MS", "MIS_SMS_HTTP_CONNECT_MS", "MIS_SMS_HTTP_TIMEOUT_MS",
                                 "MIS_SMS_MODEM_SCALE", "MIS_SMS_MODEM_WAIT_SCALE", "MIS_SMS_LINK_RETRY_MS",
                                 "MIS_SMS_MODEM_IDLE_MS"})
            qunsetenv(name);
    }
};

TEST_F(ServiceTimingsTest, ShippedScheduleWithoutSettings) {
    const ServiceTimings t = ServiceTimings::fromEnvironment();
    EXPECT_EQ(t.configLoadMs, 20000);
    EXPECT_EQ(t.firstPassMs, 30000);
    EXPECT_EQ(t.passMs, 100);
    EXPECT_EQ(t.dealMs, 1000);
    EXPECT_EQ(t.rowPauseMs, 200);
    EXPECT_EQ(t.httpConnectMs, 10000);
    EXPECT_EQ(t.httpTotalMs, 30000);
    EXPECT_EQ(t.linkRetryMs, 10000);
    EXPECT_EQ(t.modemIdleMs, 300000);
}

TEST_F(ServiceTimingsTest, ScaleShortensTheTimersAndExplicitValuesWin) {
    qputenv("MIS_SMS_TIMER_SCALE", "0.05");
    qputenv("MIS_SMS_FIRST_PASS_MS", "700");
    qputenv("MIS_SMS_ROW_PAUSE_MS", "0");
    qputenv("MIS_SMS_HTTP_TIMEOUT_MS", "400");
    qputenv("MIS_SMS_MODEM_IDLE_MS", "3000");
    const ServiceTimings t = ServiceTimings::fromEnvironment();
    EXPECT_EQ(t.configLoadMs, 1000);
    EXPECT_EQ(t.firstPassMs, 700);
    EXPECT_EQ(t.passMs, 5);
    EXPECT_EQ(t.rowPauseMs, 0);
    EXPECT_EQ(t.httpConnectMs, 10000);
    EXPECT_EQ(t.httpTotalMs, 400);
    EXPECT_EQ(t.modemIdleMs, 3000);
    EXPECT_EQ(t.linkRetryMs, 10000); // the modem link keeps its pace under the scale
}

TEST_F(ServiceTimingsTest, UnreadableSettingsKeepTheShippedValues) {
    for (const char* bad : {"", "fast", "-1", "0", "nan", "1e400"}) {
        qputenv("MIS_SMS_TIMER_SCALE", bad);
        qputenv("MIS_SMS_HTTP_TIMEOUT_MS", bad);
        const ServiceTimings t = ServiceTimings::fromEnvironment();
        EXPECT_EQ(t.configLoadMs, 20000) << bad;
        EXPECT_EQ(t.passMs, 100) << bad;
        EXPECT_EQ(t.httpTotalMs, 30000) << bad;
    }
}

// The modem dialogue's pauses and the limits of its waits: shipped at full length, each scaled
// down on its own, only between 0 and 1 (a wait of no length at all would give up on every
// answer, so a wait scale of 0 keeps the shipped limits).
TEST_F(ServiceTimingsTest, ModemScalesOnlyShortenTheDialogue) {
    EXPECT_EQ(ServiceTimings::fromEnvironment().modemScale, 1.0);
    EXPECT_EQ(ServiceTimings::fromEnvironment().modemWaitScale, 1.0);
    struct Case {
        const char* value;
        double pauses, waits;
    };
    const std::vector<Case> cases = {{"0.1", 0.1, 0.1}, {"0", 0.0, 1.0},    {"1", 1.0, 1.0},
                                     {"2", 1.0, 1.0},   {"-0.5", 1.0, 1.0}, {"slow", 1.0, 1.0},
                                     {"", 1.0, 1.0}};
    for (const Case& c : cases) {
        qputenv("MIS_SMS_MODEM_SCALE", c.value);
        qputenv("MIS_SMS_MODEM_WAIT_SCALE", c.value);
        const ServiceTimings t = ServiceTimings::fromEnvironment();
        EXPECT_EQ(t.modemScale, c.pauses) << c.value;
        EXPECT_EQ(t.modemWaitScale, c.waits) << c.value;
        EXPECT_EQ(t.passMs, 100) << c.value;
        EXPECT_EQ(t.linkRetryMs, 10000) << c.value;
    }
}

} // namespace
