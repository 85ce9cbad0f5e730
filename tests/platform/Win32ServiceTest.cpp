// The service control manager registers, starts and stops a program that runs through the
// service host, and the registration goes again; the program sees the start and the stop.
#include "platform/Error.h"
#include "platform/ServiceRegistry.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

#include <QProcess>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace mis::platform;

namespace {

const char* kName = "MisTestService";

bool waitForText(const std::string& file, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (mis::test::readFile(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The event source of the service's name, as the registry holds it ("reg query" exits 1 for a
// key that is not there).
bool eventSourceRegistered(QString* messageFile = nullptr) {
    QProcess reg;
    reg.start("reg",
              {"query",
               QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\") + kName,
               "/v", "EventMessageFile"});
    EXPECT_TRUE(reg.waitForFinished(60000));
    if (messageFile)
        *messageFile = QString::fromLocal8Bit(reg.readAllStandardOutput());
    return reg.exitCode() == 0;
}

TEST(ServiceRegistry, RegistersStartsStopsAndRemovesAService) {
    mis::test::TempDir dir;
    const std::string log = dir.file("service log.txt");
    auto registry = createServiceRegistry();
    registry->unregisterService(kName); // a leftover of an earlier run
    registry->registerService(kName, "Mis test service", MIS_SERVICE_CHILD, {log});
    registry->registerService(kName, "Mis test service", MIS_SERVICE_CHILD, {log}); // again: no failure
    QString messageFile;
    EXPECT_TRUE(eventSourceRegistered(&messageFile));
    EXPECT_TRUE(messageFile.contains("test_service_child.exe", Qt::CaseInsensitive))
        << messageFile.toStdString();

    registry->start(kName);
    EXPECT_TRUE(registry->isActive(kName));
    EXPECT_TRUE(waitForText(log, "started\n"));

    registry->stop(kName);
    EXPECT_TRUE(registry->waitForStop(kName, std::chrono::seconds(60)));
    EXPECT_FALSE(registry->isActive(kName));
    EXPECT_EQ(mis::test::readFile(log), "started\nstopping\nstopped\n");

    registry->unregisterService(kName);
    EXPECT_FALSE(eventSourceRegistered());
    registry->unregisterService(kName); // gone already: no failure
    EXPECT_THROW(registry->start(kName), mis::platform::Error);
}

// A stop that takes 20 s (the send in hand finishing): the service reports it as progressing
// all along, counts as running meanwhile, and is stopped only when it has. One that outlasts
// the limit it announced stops progressing: the wait gives up with "not stopped", long before
// its own limit, and the service is still there. The window's idle callback runs throughout.
TEST(ServiceRegistry, WaitsForASlowStopAsLongAsItProgresses) {
    struct Case {
        const char* name;
        const char* stopSeconds;
        const char* stopLimit;
        bool stopped;
    } cases[] = {{"slow", "20", "240", true}, {"overdue", "40", "4", false}};
    for (const Case& c : cases) {
        mis::test::TempDir dir;
        const std::string log = dir.file("service log.txt");
        int idleCalls = 0;
        auto registry = createServiceRegistry(std::chrono::seconds(60), [&] { ++idleCalls; });
        registry->unregisterService(kName);
        registry->registerService(kName, "Mis test service", MIS_SERVICE_CHILD,
                                  {log, c.stopSeconds, c.stopLimit});
        registry->start(kName);
        ASSERT_TRUE(waitForText(log, "started\n")) << c.name;

        const auto asked = std::chrono::steady_clock::now();
        registry->stop(kName);
        ASSERT_TRUE(waitForText(log, "stopping\n")) << c.name;
        EXPECT_TRUE(registry->isActive(kName)) << c.name << ": a stopping service still runs";
        EXPECT_EQ(registry->waitForStop(kName, std::chrono::seconds(120)), c.stopped) << c.name;
        const auto waited = std::chrono::steady_clock::now() - asked;
        EXPECT_GT(idleCalls, 10) << c.name;
        if (c.stopped) {
            EXPECT_GE(waited, std::chrono::seconds(19)) << c.name;
            EXPECT_EQ(mis::test::readFile(log), "started\nstopping\nstopped\n") << c.name;
        } else {
            EXPECT_LT(waited, std::chrono::seconds(30)) << c.name << ": gave up one hint after the limit";
            EXPECT_TRUE(registry->isActive(kName)) << c.name;
            EXPECT_EQ(mis::test::readFile(log), "started\nstopping\n") << c.name;
            // It ends at last, without reporting progress any more.
            EXPECT_TRUE(waitForText(log, "stopped\n")) << c.name;
            EXPECT_TRUE(registry->waitForStop(kName, std::chrono::seconds(60))) << c.name;
        }
        registry->unregisterService(kName);
    }
}

} // namespace
