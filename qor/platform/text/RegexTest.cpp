/*
 * Checks Regex against its contract: a pattern compiles to a value or to an error, and matches
 * come back as byte offsets into the caller's UTF-8 text. Tests that need a working pattern get it
 * from mustCompile, then match, search or replace with it. Since matches carry offsets, wholeIn
 * and groupIn have to be given the same text that was searched.
 */
#include "qor/platform/text/Regex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qor::platform {
namespace {

Regex mustCompile(std::string_view pattern, RegexOptions options = {}) {
    auto regex = Regex::compile(pattern, options);
    // ASSERT_TRUE would not compile in a function that returns a value, so a bad pattern is logged
    // here and control still goes on to value().
    EXPECT_TRUE(regex.has_value()) << pattern << ": " << (regex ? "" : regex.error());
    return std::move(regex).value();
}

TEST(RegexTest, CompileErrorsAreReportedNotThrown) {
    // In turn: an unclosed group, an unclosed set, bounds in reverse order, a quantifier with
    // nothing to repeat, and a group name used twice.
    for (std::string_view bad : {"(", "[a-", "a{2,1}", "*x", "(?<name>a)(?<name>b)"}) {
        const auto regex = Regex::compile(bad);
        ASSERT_FALSE(regex.has_value()) << bad;
        EXPECT_FALSE(regex.error().empty());
    }
}

TEST(RegexTest, WholeMatchVersusSearch) {
    const Regex digits = mustCompile("[0-9]+");
    EXPECT_TRUE(digits.matchesWhole("12345"));
    EXPECT_FALSE(digits.matchesWhole("12a45"));
    EXPECT_TRUE(digits.search("ab12"));
    EXPECT_FALSE(digits.search("abc"));
    EXPECT_FALSE(digits.matchesWhole(""));
}

TEST(RegexTest, OffsetsAreUtf8BytesEvenAfterMultiByteText) {
    // "é" is two bytes, "😀" four bytes (a surrogate pair in ICU's own form).
    const std::string text = "é😀 id=42 x";
    const Regex regex = mustCompile("id=(\\d+)");
    const auto match = regex.firstMatch(text);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->wholeIn(text), "id=42");
    // 2 bytes for é, 4 for 😀 and 1 for the space put the match at 7; counted in UTF-16 units it
    // would be 4.
    EXPECT_EQ(match->begin, 7u);
    EXPECT_EQ(match->groupIn(text, 1), "42");
}

TEST(RegexTest, GroupsThatDidNotTakePartAreEmpty) {
    const Regex regex = mustCompile("(a)|(b)");
    const auto match = regex.firstMatch("xb");
    ASSERT_TRUE(match);
    // Only capture groups are listed, so groups[0] is group 1, while groupIn takes the group
    // number itself.
    ASSERT_EQ(match->groups.size(), 2u);
    EXPECT_FALSE(match->groups[0].has_value());
    ASSERT_TRUE(match->groups[1].has_value());
    EXPECT_EQ(*match->groups[1], std::make_pair(std::size_t{1}, std::size_t{2}));
    // Number 3 is past the last group, which gives no value rather than an error.
    EXPECT_EQ(match->groupIn("xb", 3), std::nullopt);
    EXPECT_EQ(regex.groupCount(), 2u);
}

TEST(RegexTest, Options) {
    EXPECT_TRUE(mustCompile("abc", {.caseInsensitive = true}).matchesWhole("AbC"));
    EXPECT_FALSE(mustCompile("abc").matchesWhole("AbC"));
    EXPECT_TRUE(mustCompile("a.b", {.dotAll = true}).matchesWhole("a\nb"));
    EXPECT_FALSE(mustCompile("a.b").matchesWhole("a\nb"));
    EXPECT_EQ(mustCompile("^x", {.multiline = true}).findAll("x\nx\n").size(), 2u);
    EXPECT_EQ(mustCompile("^x").findAll("x\nx\n").size(), 1u);
    // Inline flags work as in ICU.
    EXPECT_TRUE(mustCompile("(?i)abc").matchesWhole("ABC"));
}

TEST(RegexTest, FindAllIncludingEmptyMatches) {
    const auto words = mustCompile("\\w+").findAll("one, two three");
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[2].begin, 9u);
    EXPECT_EQ(words[2].end, 14u);
    // Empty matches advance instead of looping: one at each boundary of "ab".
    EXPECT_EQ(mustCompile("x*").findAll("ab").size(), 3u);
}

TEST(RegexTest, ReplaceAllWithTemplates) {
    struct Case {
        std::string pattern, text, templ, expected;
    };
    // The fourth pattern expects JSON-escaped slashes, and its set excludes the question mark, so
    // the query string survives the replacement. A backslash in a template makes the next $
    // literal.
    const Case cases[] = {
        {"(\\w+)@(\\w+)", "a@b c@d", "$2@$1", "b@a d@c"},
        {"(?<k>key)=\\w+", "key=secret&x=1", "${k}=***", "key=***&x=1"},
        {"\\d", "a1b2", "\\$", "a$b$"},
        {"(?i)https?:\\\\/\\\\/[^?\\s\\\"'<>]+", R"({"u":"https:\/\/ads.example.com\/c?id=1"})", "<redacted-url>",
         R"({"u":"<redacted-url>?id=1"})"},
        {"é", "éaé", "e", "eae"},
        {"z", "no match", "$0$0", "no match"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mustCompile(c.pattern).replaceAll(c.text, c.templ), c.expected) << c.pattern;
    }
}

TEST(RegexTest, TemplateNamingAMissingGroupLeavesTextUnchanged) {
    // The pattern does match here, yet the a is neither removed nor replaced by the characters of
    // the template.
    EXPECT_EQ(mustCompile("(a)").replaceAll("xax", "$7"), "xax");
}

TEST(RegexTest, ReplaceAllKeepsBytesOutsideMatchesUntouched) {
    // An ill-formed byte outside any match survives as it was.
    const std::string text = std::string("\xff") + "ab" + "\xfe";
    // U+FFFD takes three bytes in UTF-8, so building the result from converted text would change
    // both ends.
    EXPECT_EQ(mustCompile("b").replaceAll(text, "c"), std::string("\xff") + "ac" + "\xfe");
    EXPECT_EQ(mustCompile("b").replaceAll(text, [](const RegexMatch&, std::string_view) { return "d"; }),
              std::string("\xff") + "ad" + "\xfe");
}

TEST(RegexTest, ReplaceAllWithFunctionSeesGroups) {
    const Regex regex = mustCompile("(\\w+)=(\\w+)");
    const std::string out = regex.replaceAll("a=1&bb=22", [](const RegexMatch& m, std::string_view text) {
        return std::string(*m.groupIn(text, 2)) + ":" + std::string(*m.groupIn(text, 1));
    });
    EXPECT_EQ(out, "1:a&22:bb");
}

TEST(RegexTest, EscapeMatchesLiterally) {
    const std::string literal = "a.b*c(d)[e]{f}|g?h+i^j$k\\l-m";
    const Regex regex = mustCompile(Regex::escape(literal));
    EXPECT_TRUE(regex.matchesWhole(literal));
    EXPECT_FALSE(regex.matchesWhole("aXb*c(d)[e]{f}|g?h+i^j$k\\l-m"));
}

TEST(RegexTest, OneCompiledPatternServesManyThreads) {
    const Regex regex = mustCompile("(\\d+)-(\\d+)");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        // The loop changes t while threads run, so it is captured by value; regex and failures are
        // shared by reference and outlive the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const std::string text = "x" + std::to_string(t) + "-" + std::to_string(i) + "y";
                const auto m = regex.firstMatch(text);
                if (!m || m->groupIn(text, 2) != std::to_string(i)) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace qor::platform
