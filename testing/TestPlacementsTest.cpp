#include "testing/TestPlacements.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace qor::testkit {
namespace {

// The README's copy of the table is what host developers read: it has to be the one the service answers by.
TEST(TestPlacementsTest, TheReadmeShowsTheTableTheServiceLists) {
    std::ifstream in(std::filesystem::path(QOR_SOURCE_DIR) / "README.md");
    ASSERT_TRUE(in);
    const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string start = "<!-- test placements: qor-ad-service --list -->\n";
    const std::string end = "<!-- end of test placements -->";
    const auto from = readme.find(start);
    ASSERT_NE(from, std::string::npos) << "README.md has no " << start;
    const auto to = readme.find(end, from);
    ASSERT_NE(to, std::string::npos) << "README.md has no " << end;
    EXPECT_EQ(readme.substr(from + start.size(), to - from - start.size()), testPlacementsMarkdown())
        << "README.md's table differs from `qor-ad-service --list`";
}

TEST(TestPlacementsTest, IdsAreUniqueAndNamedByFormatAndVariant) {
    std::set<std::string> seen;
    for (const TestPlacement& placement : testPlacements()) {
        const std::string id = placement.id;
        EXPECT_TRUE(seen.insert(id).second) << id;
        EXPECT_TRUE(id.starts_with("test-") && id.find('-', 5) != std::string::npos) << id;
        EXPECT_EQ(findTestPlacement(id), &placement);
    }
    EXPECT_EQ(findTestPlacement("host-banner"), nullptr);
}

}  // namespace
}  // namespace qor::testkit
