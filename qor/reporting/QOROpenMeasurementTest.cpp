/*
 * Covers version parsing and the installing and uninstalling of the measurement adapter. The
 * installed adapter is state shared by the whole process, so the tests that install one also
 * uninstall it before they end. The last test runs two threads against that shared state.
 */
#include "qor/reporting/QOROpenMeasurement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "testing/RecordingOpenMeasurement.h"

namespace qor {
namespace {

using ScriptedAdapter = testkit::ScriptedOpenMeasurementAdapter;

TEST(QOROpenMeasurementTest, ParsesMajorAndMinor) {
    using Pair = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(QOROpenMeasurement::parseMajorMinorVersion("1.4.2"), Pair(1, 4));
    // Text after the minor digits is ignored, and a leading zero is dropped: "10.02" gives 10 and
    // 2.
    EXPECT_EQ(QOROpenMeasurement::parseMajorMinorVersion("1.4beta"), Pair(1, 4));
    EXPECT_EQ(QOROpenMeasurement::parseMajorMinorVersion("10.02"), Pair(10, 2));
    // Both numbers must be present and start with a digit directly at their place, so a leading
    // space or a space before the dot is refused.
    for (const char* bad : {"1", "", "1.x", ".4", "a.1", "1.", " 1.4", "1 .4"}) {
        EXPECT_EQ(QOROpenMeasurement::parseMajorMinorVersion(bad), std::nullopt) << bad;
    }
}

TEST(QOROpenMeasurementTest, InstallsOnlyAnActiveAvailableAdapterWithAVersion) {
    auto adapter = std::make_shared<ScriptedAdapter>();
    // The same adapter is changed step by step, so each refusal has one cause: an error for the
    // active state, inactive, unavailable, then a version that does not parse.
    adapter->active = std::unexpected(QOROpenMeasurementError::adapterUnavailable);
    EXPECT_FALSE(QOROpenMeasurement::install(adapter));
    adapter->active = false;
    EXPECT_FALSE(QOROpenMeasurement::install(adapter));
    adapter->active = true;
    adapter->available = false;
    EXPECT_FALSE(QOROpenMeasurement::install(adapter));
    adapter->available = true;
    adapter->version = "one";
    EXPECT_FALSE(QOROpenMeasurement::install(adapter));
    // None of the four refused attempts may have left the adapter installed.
    EXPECT_FALSE(QOROpenMeasurement::isAvailable());

    adapter->version = "1.5";
    ASSERT_TRUE(QOROpenMeasurement::install(adapter));
    EXPECT_TRUE(QOROpenMeasurement::isAvailable());
    EXPECT_EQ(QOROpenMeasurement::version(), "1.5");
    // Only the installed adapter can be uninstalled.
    QOROpenMeasurement::uninstall(std::make_shared<ScriptedAdapter>());
    EXPECT_TRUE(QOROpenMeasurement::isAvailable());
    QOROpenMeasurement::uninstall(adapter);
    EXPECT_FALSE(QOROpenMeasurement::isAvailable());
    EXPECT_EQ(QOROpenMeasurementRegistry::shared().adapter(), nullptr);
}

// Uninstalling an adapter that another thread has just replaced must leave the new one in place: the check
// "is it the installed one" and the clearing are one step.
TEST(QOROpenMeasurementTest, UninstallNeverRemovesAnAdapterInstalledMeanwhile) {
    auto first = std::make_shared<ScriptedAdapter>();
    auto second = std::make_shared<ScriptedAdapter>();
    std::atomic<bool> done = false;
    std::thread uninstaller([&] {
        while (!done.load()) QOROpenMeasurement::uninstall(first);
    });
    int lost = 0;
    // Each round replaces first with second while the other thread keeps uninstalling first. The
    // loop stops at the first loss, so one failure is enough to end it.
    for (int round = 0; round < 20000 && lost == 0; ++round) {
        ASSERT_TRUE(QOROpenMeasurement::install(first));
        ASSERT_TRUE(QOROpenMeasurement::install(second));
        // Whatever the other thread did in between, second was installed last and must still be
        // there.
        if (QOROpenMeasurementRegistry::shared().adapter() != second) ++lost;
    }
    // Must be set before join(), which would otherwise wait forever on the loop above.
    done = true;
    uninstaller.join();
    EXPECT_EQ(lost, 0);
    QOROpenMeasurement::uninstall(second);
    EXPECT_FALSE(QOROpenMeasurement::isAvailable());
}

}  // namespace
}  // namespace qor
