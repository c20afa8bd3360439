/*
 * Checks version parsing against a table, the two text forms with ordering, and the default record
 * with its temporary replacement. The expectations on the default avoid fixed versions, so they
 * fit whatever kernel runs the tests.
 */
#include "qor/platform/device/OperatingSystem.h"

#include <gtest/gtest.h>

namespace qor::platform {
namespace {

TEST(OperatingSystemVersion, ParsesLeadingNumbers) {
    struct Case {
        const char* text;
        std::optional<OperatingSystemVersion> version;
    };
    const Case cases[] = {
        {"17.4.1", OperatingSystemVersion{17, 4, 1}},
        {"17.4", OperatingSystemVersion{17, 4, 0}},
        {"18", OperatingSystemVersion{18, 0, 0}},
        {"6.1.0-18-amd64", OperatingSystemVersion{6, 1, 0}},
        {"5.15.153.1-microsoft-standard-WSL2", OperatingSystemVersion{5, 15, 153}},
        {"6.x", OperatingSystemVersion{6, 0, 0}},
        {"", std::nullopt},
        {"v6.1", std::nullopt},
        {"99999999999999999999", OperatingSystemVersion{999999999, 0, 0}},  // never overflows
    };
    // Prints the input on failure, which tells which table row broke.
    for (const Case& c : cases) {
        EXPECT_EQ(OperatingSystemVersion::parse(c.text), c.version) << c.text;
    }
}

TEST(OperatingSystem, VersionTextsAndComparisons) {
    OperatingSystem system{"iOS", {17, 4, 0}, "Version 17.4 (Build 21E213)"};
    EXPECT_EQ(system.systemVersion(), "17.4");
    EXPECT_EQ(system.version.text(), "17.4.0");
    system.version.patch = 1;
    EXPECT_EQ(system.systemVersion(), "17.4.1");

    EXPECT_TRUE(system.isAtLeast({17, 4, 0}));
    // Major is compared before minor: 17.4.1 is at least 16.1.0, and would be at least 16.9.0 too,
    // although 4 is less than 9.
    EXPECT_TRUE(system.isAtLeast({16, 1, 0}));
    EXPECT_FALSE(system.isAtLeast({17, 5, 0}));
    EXPECT_FALSE(system.isAtLeast({18, 0, 0}));
}

TEST(OperatingSystem, DefaultDescribesTheRunningSystemAndCanBeReplaced) {
    const OperatingSystem running = OperatingSystem::makeDefault();
    EXPECT_FALSE(running.name.empty());
    EXPECT_GT(running.version.major, 0);
    // versionString is built around the short version text, so that text must be found inside it.
    EXPECT_NE(running.versionString.find(running.systemVersion()), std::string::npos) << running.versionString;

    {
        ScopedFact<OperatingSystem> scoped(OperatingSystem{"iOS", {17, 3, 0}, "Version 17.3"});
        EXPECT_EQ(OperatingSystem::current().version, (OperatingSystemVersion{17, 3, 0}));
    }
    // Once the scoped value is gone, the store must answer with the real system again.
    EXPECT_EQ(OperatingSystem::current().name, running.name);
}

}  // namespace
}  // namespace qor::platform
