#include <gtest/gtest.h>

#include "qor/platform/http/HttpHeaders.h"
#include "qor/platform/http/URLError.h"

namespace qor::platform {
namespace {

TEST(HttpHeadersTest, NamesCompareWithoutCaseAndALaterSetWins) {
    HttpHeaders headers{{"Content-Type", "text/plain"}, {"X-A", "1"}};
    headers.set("content-type", "application/json");
    headers.set("X-B", "2");

    EXPECT_EQ(headers.get("CONTENT-TYPE"), "application/json");
    ASSERT_EQ(headers.size(), 3u);
    // The field keeps its place; the later spelling replaces the earlier one.
    EXPECT_EQ(headers.fields()[0], (HttpHeaders::Field{"content-type", "application/json"}));
    EXPECT_EQ(headers.fields()[2].first, "X-B");
    EXPECT_FALSE(headers.get("X-Missing").has_value());
    EXPECT_FALSE(headers.contains("Content-Typ"));

    headers.remove("x-a");
    EXPECT_FALSE(headers.contains("X-A"));
    EXPECT_EQ(headers.size(), 2u);
}

TEST(HttpHeadersTest, BuildingFromFieldsLeavesWhatSettingThemInTurnWould) {
    const std::vector<HttpHeaders::Field> few = {
        {"A", "1"}, {"b", "2"},          {"a", "3"},          {"C", ""},
        {"B", "4"}, {"X-\xC3\xA9", "5"}, {"x-\xC3\xA9", "6"}, {"X-\xC3\x89", "7"},
    };
    // Enough fields for the hashed way: 25 names, repeated in other spellings.
    std::vector<HttpHeaders::Field> many;
    for (int i = 0; i < 60; ++i) {
        std::string name = "X-Name-" + std::to_string(i % 25);
        if (i % 2 == 1) name = "x-nAME-" + std::to_string(i % 25);
        many.emplace_back(std::move(name), std::to_string(i));
    }
    for (const auto& fields : {few, many}) {
        SCOPED_TRACE(fields.size());
        HttpHeaders setInTurn;
        for (const auto& [name, value] : fields) setInTurn.set(name, value);
        EXPECT_EQ(HttpHeaders(fields), setInTurn);
    }
    const std::vector<HttpHeaders::Field> merged = {
        {"a", "3"}, {"B", "4"}, {"C", ""}, {"x-\xC3\xA9", "6"}, {"X-\xC3\x89", "7"}};
    const HttpHeaders fromFew(few);
    ASSERT_EQ(fromFew.size(), merged.size());
    for (std::size_t i = 0; i < merged.size(); ++i) EXPECT_EQ(fromFew.fields()[i], merged[i]) << i;
    const HttpHeaders built(many);
    ASSERT_EQ(built.size(), 25u);
    // The first name keeps its place and takes the spelling and value of its last repetition (i = 50).
    EXPECT_EQ(built.fields()[0], (HttpHeaders::Field{"X-Name-0", "50"}));
    EXPECT_EQ(built.fields()[1], (HttpHeaders::Field{"x-nAME-1", "51"}));
}

// How the transport gathers an answer's fields: as they come, a folded line continuing the last, merged once.
TEST(HttpHeadersTest, GatheredFieldsMergeAsSettingThemInTurnWould) {
    HttpHeaders gathered;
    gathered.appendRaw("A", "1");
    gathered.appendRaw("B", "");
    gathered.appendRaw("a", "3");
    gathered.extendLast(" and more");
    EXPECT_EQ(gathered.size(), 3u);
    EXPECT_EQ(gathered.find("a"), "1");
    EXPECT_EQ(gathered.findLast("A"), "3 and more");
    gathered.mergeRepeated();
    EXPECT_EQ(gathered, (HttpHeaders{{"a", "3 and more"}, {"B", ""}}));

    // A value that views the same headers, whose text the change rewrites.
    gathered.set("b", *gathered.find("A"));
    EXPECT_EQ(gathered, (HttpHeaders{{"a", "3 and more"}, {"b", "3 and more"}}));
    // A new field whose value views the text, which grows to take it.
    gathered.set("C", *gathered.find("a"));
    EXPECT_EQ(gathered, (HttpHeaders{{"a", "3 and more"}, {"b", "3 and more"}, {"C", "3 and more"}}));

    HttpHeaders taken = std::move(gathered);
    EXPECT_EQ(taken.size(), 3u);
    EXPECT_TRUE(gathered.empty());  // NOLINT(bugprone-use-after-move): moved-from headers are empty
    EXPECT_EQ(gathered.fields().begin(), gathered.fields().end());
}

TEST(HttpHeadersTest, NonAsciiBytesAreComparedExactly) {
    // Only ASCII letters fold; other bytes must match as they are.
    EXPECT_TRUE(HttpHeaders::equalNames("X-\xC3\xA9", "x-\xC3\xA9"));
    EXPECT_FALSE(HttpHeaders::equalNames("X-\xC3\xA9", "X-\xC3\x89"));
}

TEST(URLErrorTest, CodesCarryTheUrlLoadingDomainValuesAndAReadableText) {
    struct Case {
        URLError::Code code;
        int value;
        const char* name;
    };
    const Case cases[] = {
        {URLError::Code::timedOut, -1001, "timedOut"},
        {URLError::Code::cancelled, -999, "cancelled"},
        {URLError::Code::cannotFindHost, -1003, "cannotFindHost"},
        {URLError::Code::cannotConnectToHost, -1004, "cannotConnectToHost"},
        {URLError::Code::networkConnectionLost, -1005, "networkConnectionLost"},
        {URLError::Code::secureConnectionFailed, -1200, "secureConnectionFailed"},
        {URLError::Code::dataLengthExceedsMaximum, -1103, "dataLengthExceedsMaximum"},
        {URLError::Code::cannotWriteToFile, -3003, "cannotWriteToFile"},
    };
    for (const auto& c : cases) {
        const auto error = URLError::make(c.code, "http://x/");
        EXPECT_EQ(error.codeValue(), c.value);
        EXPECT_EQ(toString(c.code), c.name);
        EXPECT_EQ(error.localizedDescription(), describe(c.code));
    }
    EXPECT_EQ(URLError::domain, "NSURLErrorDomain");
    EXPECT_EQ(URLError::make(URLError::Code::timedOut, "u", "after 2 s").localizedDescription(),
              "The request timed out. (after 2 s)");
}

}  // namespace
}  // namespace qor::platform
