/*
 * Checks how a server's answer is shortened for error texts: where the cut falls, what is
 * appended, and when a status error falls back to a fixed text. Expected excerpts are built from a
 * kept prefix plus mark(), so each case states both the cut and the full size.
 */
#include "qor/base/ServerBodyExcerpt.h"

#include <gtest/gtest.h>

#include "qor/platform/text/Text.h"

namespace qor {
namespace {

// The suffix of a cut body; size is the length of the whole body, not of the part kept.
std::string mark(std::size_t size) { return "\u2026 (truncated, " + std::to_string(size) + " bytes)"; }

TEST(ServerBodyExcerptTest, ALongBodyIsCutOnACharacterBoundaryAndMarked) {
    // One byte short of the limit, so that a two-byte character appended to it straddles the cut.
    const std::string a1023(1023, 'a');
    struct Case {
        const char* name;
        std::string body;
        std::string excerpt;
    };
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"short", "<h1>503</h1>", "<h1>503</h1>"},
        {"exactly the limit", std::string(1024, 'a'), std::string(1024, 'a')},
        {"one byte over", std::string(1025, 'a'), std::string(1024, 'a') + mark(1025)},
        // "é" takes bytes 1023 and 1024: it is left out whole.
        {"two-byte character across the cut", a1023 + "\u00e9" + std::string(50'000, 'z'), a1023 + mark(51'025)},
        // "😀" takes bytes 1022 to 1025.
        {"four-byte character across the cut", std::string(1022, 'a') + "\U0001F600" + "tail",
         std::string(1022, 'a') + mark(1030)},
        {"character ending at the cut", std::string(1022, 'a') + "\u00e9" + "tail",
         std::string(1022, 'a') + "\u00e9" + mark(1028)},
        // Bytes that are no UTF-8 are cut no more than a character could need.
        {"continuation bytes only", std::string(2000, '\x80'), std::string(1021, '\x80') + mark(2000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string excerpt = ServerBodyExcerpt::of(c.body);
        EXPECT_EQ(excerpt, c.excerpt);
        // An input that was not UTF-8 to begin with, such as the continuation bytes, cannot give a
        // UTF-8 excerpt.
        if (platform::text::isValidUtf8(c.body)) {
            EXPECT_TRUE(platform::text::isValidUtf8(excerpt));
        }
    }
}

TEST(ServerBodyExcerptTest, AStatusErrorCarriesTheExcerptOfAUtf8BodyOnly) {
    const std::string page = "<html>" + std::string(5000, 'x');
    // 6 bytes of tag and 5000 of filler make 5006.
    EXPECT_EQ(ServerBodyExcerpt::ofStatusError(platform::Bytes(page.begin(), page.end())),
              page.substr(0, 1024) + mark(5006));
    EXPECT_EQ(ServerBodyExcerpt::ofStatusError(platform::Bytes{'o', 'o', 'p', 's'}), "oops");
    // An empty body counts as well-formed, so it gives an empty text and not the fallback.
    EXPECT_EQ(ServerBodyExcerpt::ofStatusError({}), "");
    // Not UTF-8, also when the first KiB is.
    std::string binary(2000, 'a');
    // The byte 0xff occurs in no UTF-8 text; at index 2000 it lies beyond the 1024 bytes an
    // excerpt would keep.
    binary += '\xff';
    EXPECT_EQ(ServerBodyExcerpt::ofStatusError(platform::Bytes(binary.begin(), binary.end())), "http status error");
}

}  // namespace
}  // namespace qor
