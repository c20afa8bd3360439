/*
 * Runs the creative screen over a table of texts and expected verdicts, including both sides of
 * the size limit.
 */
#include "qor/display/QORCreativeSafety.h"

#include <gtest/gtest.h>

#include <string>

namespace qor {
namespace {

TEST(QORCreativeSafetyTest, AcceptsOnlyBoundedSelfContainedMarkup) {
    struct Case {
        std::string html;
        bool safe;
    };
    // Its length is subtracted from the padding below, so the two long rows hold exactly 524,288
    // bytes, still accepted, and 524,289 bytes, refused.
    const std::string prefix = "<div>";
    // The NUL row gives its length, 12, since the literal alone would stop at the NUL and leave an
    // accepted div tag.
    const std::vector<Case> cases = {
        {"<div>ok</div>", true},
        {"  <img src=\"https://cdn.example.com/a.png\">  ", true},
        {"", false},
        {" \n\t ", false},
        {"no markup", false},
        {"<div", false},
        {std::string("<div>\0</div>", 12), false},
        {"<a href=\"http://x.example.com\">", false},
        {"<a href=\"HTTP://X.EXAMPLE.COM\">", false},
        {"<a href=\"JavaScript:go()\">", false},
        {"<img src=\"file:///etc/passwd\">", false},
        {"<img src=\"content://x\">", false},
        {"<a href=\"intent://scan\">", false},
        {"<p>LocalHost</p>", false},
        {"<p>127.0.0.1</p>", false},
        {"<p>[::1]</p>", false},
        {prefix + std::string(0x80000 - prefix.size(), 'a'), true},
        {prefix + std::string(0x80000 - prefix.size() + 1, 'a'), false},
        // Bytes count, not characters: 200,000 three-byte characters are 600,000 bytes.
        {prefix +
             [] {
                 std::string text;
                 // Adds three bytes a round: with the prefix the row has 600,005 bytes but only
                 // 200,005 characters, so a limit on characters would accept it.
                 for (int i = 0; i < 200000; ++i) text += "\xE5\xB9\xBF";
                 return text;
             }(),
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(isSafeCreativeHTML(c.html), c.safe) << c.html.substr(0, 60);
}

}  // namespace
}  // namespace qor
