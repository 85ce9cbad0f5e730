// A program's entry point: an error that escapes its work becomes one message and an exit
// status, never std::terminate.
#include "shared/EntryPoint.h"
#include "shared/Gbk.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(EntryPoint, AnEscapingErrorBecomesOneMessageAndTheUncaughtErrorStatus) {
    struct Case {
        const char* what;
        std::function<int()> work;
        int status;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"finishes", [] { return 3; }, 3, {}},
        {"platform error",
         []() -> int { throw std::runtime_error("cannot create the session window: 8"); },
         mis::kUncaughtErrorStatus,
         {"dbkeeper：程序因意外错误而结束：cannot create the session window: 8"}},
        {"server text in GBK",
         []() -> int { throw std::runtime_error(mis::utf8ToGbk("表不存在")); },
         mis::kUncaughtErrorStatus,
         {"dbkeeper：程序因意外错误而结束：表不存在"}},
        {"not a std::exception",
         []() -> int { throw 42; },
         mis::kUncaughtErrorStatus,
         {"dbkeeper：程序因意外错误而结束：未知错误"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> told;
        const int status = mis::runEntryPoint("dbkeeper", c.work,
                                              [&](const std::string& message) { told.push_back(message); });
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(told, c.messages) << c.what;
    }
    EXPECT_NE(mis::kUncaughtErrorStatus, 0);
}

TEST(EntryPoint, AReportThatFailsLeavesTheMessageOnStandardError) {
    testing::internal::CaptureStderr();
    const int status = mis::runEntryPoint(
        "hostpick", []() -> int { throw std::runtime_error("no display"); },
        [](const std::string&) { throw std::runtime_error("no message box either"); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, mis::kUncaughtErrorStatus);
    EXPECT_EQ(err, "hostpick：程序因意外错误而结束：no display\n");
}

// An error out of a thread never reaches the entry point's catch: the terminate handler that
// the entry point set tells it the same way and ends with the same status.
TEST(EntryPointDeathTest, AnErrorOutOfAThreadEndsWithTheMessageAndStatusNotAnAbort) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(mis::runEntryPoint("modemsim",
                                   [] {
                                       std::thread([] { throw std::runtime_error("port gone"); }).join();
                                       return 0;
                                   }),
                testing::ExitedWithCode(mis::kUncaughtErrorStatus),
                "modemsim：程序因意外错误而结束：port gone");
}

} // namespace
