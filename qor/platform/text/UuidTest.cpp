#include "qor/platform/text/Uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace qor::platform {
namespace {

TEST(UuidTest, FormsOfOneIdentifier) {
    const auto uuid = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(uuid->lowerString(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(uuid->lowerCompact(), "e621e1f8c36c495a93fc0c247a3e6e5f");
    EXPECT_EQ(Uuid::parse(uuid->uuidString()), uuid);
    EXPECT_EQ(Uuid::parseCompact(uuid->lowerCompact()), uuid);
}

TEST(UuidTest, ParseRefusesAnythingButTheCanonicalForm) {
    for (std::string_view bad : {"", "e621e1f8c36c495a93fc0c247a3e6e5f", "e621e1f8-c36c-495a-93fc-0c247a3e6e5",
                                 "e621e1f8-c36c-495a-93fc-0c247a3e6e5ff", "e621e1f8-c36c-495a-93fc_0c247a3e6e5f",
                                 "g621e1f8-c36c-495a-93fc-0c247a3e6e5f", "{e621e1f8-c36c-495a-93fc-0c247a3e6e5}",
                                 " e621e1f8-c36c-495a-93fc-0c247a3e6e5"}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
    EXPECT_FALSE(Uuid::parseCompact("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    EXPECT_FALSE(Uuid::parseCompact("z621e1f8c36c495a93fc0c247a3e6e5f"));
}

TEST(UuidTest, RandomIdentifiersAreVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid uuid = Uuid::random();
        const std::string text = uuid.uuidString();
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace qor::platform
