// The service control manager registers, starts and stops a program that runs through the
// service host, and the registration goes again; the program sees the start and the stop.
#include "platform/Error.h"
#include "platform/ServiceRegistry.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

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

TEST(ServiceRegistry, RegistersStartsStopsAndRemovesAService) {
    mis::test::TempDir dir;
    const std::string log = dir.file("service log.txt");
    auto registry = createServiceRegistry();
    registry->unregisterService(kName); // a leftover of an earlier run
    registry->registerService(kName, "Mis test service", MIS_SERVICE_CHILD, {log});
    registry->registerService(kName, "Mis test service", MIS_SERVICE_CHILD, {log}); // again: no failure

    registry->start(kName);
    EXPECT_TRUE(registry->isActive(kName));
    EXPECT_TRUE(waitForText(log, "started\n"));

    registry->stop(kName);
    EXPECT_FALSE(registry->isActive(kName));
    EXPECT_EQ(mis::test::readFile(log), "started\nstopped\n");

    registry->unregisterService(kName);
    registry->unregisterService(kName); // gone already: no failure
    EXPECT_THROW(registry->start(kName), mis::platform::Error);
}

} // namespace
