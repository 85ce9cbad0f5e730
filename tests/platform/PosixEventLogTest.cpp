// The event log where no system logger listens (a container): an entry syslog would drop
// silently is kept on standard error, once, with its source and process.
#include "platform/EventLog.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(PosixEventLog, WithoutASystemLoggerInformationGoesToStandardError) {
    if (::access("/dev/log", F_OK) == 0)
        GTEST_SKIP() << "a system logger listens here: entries go to it";
    const std::string pid = std::to_string(::getpid());
    const struct {
        const char* source;
        const char* text;
    } cases[] = {
        {"SMS", "COM1：初始化成功"},
        {"SMS", "100% done: %s %n"}, // never a format
        {"TorvanixSMS", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStderr();
        mis::platform::systemEventLog().information(c.source, c.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string(c.source) + "[" + pid + "]: " + c.text + "\n");
    }
}

} // namespace
