// Reading and removing environment variables: unset and empty are told apart, values outside
// ASCII come through, and a removed variable is gone for the programs started afterwards.
#include "platform/Environment.h"
#include "platform/Launcher.h"

#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>

using mis::platform::environment;

TEST(Environment, UnsetEmptyAndSetAreToldApart) {
    qunsetenv("MIS_TEST_ENV_A");
    EXPECT_EQ(environment("MIS_TEST_ENV_A"), std::nullopt);
#ifndef _WIN32 // the C runtime of Windows removes a variable set to nothing
    qputenv("MIS_TEST_ENV_A", "");
    EXPECT_EQ(environment("MIS_TEST_ENV_A"), std::optional<std::string>(""));
#endif
    qputenv("MIS_TEST_ENV_A", QByteArray("C:\\\xE4\xB8\xAD\xE6\x96\x87 a=b")); // UTF-8 "中文"
    EXPECT_EQ(environment("MIS_TEST_ENV_A"), std::optional<std::string>("C:\\\xE4\xB8\xAD\xE6\x96\x87 a=b"));
    qunsetenv("MIS_TEST_ENV_A");
}

#ifndef _WIN32
TEST(Environment, RemovedVariableIsNotPassedOn) {
    qputenv("MIS_TEST_ENV_B", "secret");
    mis::platform::unsetEnvironment("MIS_TEST_ENV_B");
    EXPECT_EQ(environment("MIS_TEST_ENV_B"), std::nullopt);
    // A child sees the environment of the moment it starts.
    const auto r = mis::platform::runHidden("/bin/sh", {"-c", "printf %s \"${MIS_TEST_ENV_B-unset}\""},
                                            std::chrono::seconds(30));
    ASSERT_TRUE(r.succeeded()) << r.describe();
    EXPECT_EQ(r.output, "unset");
}
#endif
