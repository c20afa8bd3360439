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
    const std::vector<HttpHeaders::Field> fields(headers.fields().begin(), headers.fields().end());
    EXPECT_EQ(fields[0], (HttpHeaders::Field{"content-type", "application/json"}));
    EXPECT_EQ(fields[2].name, "X-B");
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
    std::vector<std::string> names;
    std::vector<std::string> values;
    for (int i = 0; i < 60; ++i) {
        names.push_back((i % 2 == 1 ? "x-nAME-" : "X-Name-") + std::to_string(i % 25));
        values.push_back(std::to_string(i));
    }
    std::vector<HttpHeaders::Field> many;
    for (int i = 0; i < 60; ++i) many.push_back({names[i], values[i]});
    for (const auto& fields : {few, many}) {
        SCOPED_TRACE(fields.size());
        HttpHeaders setInTurn;
        for (const auto& [name, value] : fields) setInTurn.set(name, value);
        EXPECT_EQ(HttpHeaders(fields), setInTurn);
    }
    const HttpHeaders fromFew(few);
    EXPECT_EQ(
        std::vector<HttpHeaders::Field>(fromFew.fields().begin(), fromFew.fields().end()),
        (std::vector<HttpHeaders::Field>{{"a", "3"}, {"B", "4"}, {"C", ""}, {"x-\xC3\xA9", "6"}, {"X-\xC3\x89", "7"}}));
    const HttpHeaders built(many);
    ASSERT_EQ(built.size(), 25u);
    // The first name keeps its place and takes the spelling and value of its last repetition (i = 50).
    const std::vector<HttpHeaders::Field> builtFields(built.fields().begin(), built.fields().end());
    EXPECT_EQ(builtFields[0], (HttpHeaders::Field{"X-Name-0", "50"}));
    EXPECT_EQ(builtFields[1], (HttpHeaders::Field{"x-nAME-1", "51"}));
}

// Headers changed in place compare equal to headers built straight from the fields they end with; a field's
// place in the shared text moves as earlier fields grow, shrink or go.
TEST(HttpHeadersTest, ChangedInPlaceEqualsBuiltFresh) {
    HttpHeaders changed{{"A", "1"}, {"B", "2"}, {"C", "3"}};
    changed.set("a", "a much longer value than before");
    changed.set("B", "");
    changed.set("c", "x");
    changed.remove("B");
    changed.set("D", "4");
    EXPECT_EQ(changed, (HttpHeaders{{"a", "a much longer value than before"}, {"c", "x"}, {"D", "4"}}));
    changed.remove("D");
    changed.set("A", "1");
    EXPECT_EQ(changed, (HttpHeaders{{"A", "1"}, {"c", "x"}}));
    changed.remove("x-missing");
    changed.remove("a");
    changed.remove("C");
    EXPECT_EQ(changed, HttpHeaders{});
    EXPECT_TRUE(changed.empty());
}

// Setting a field from the headers' own views must not read text that the change moves.
TEST(HttpHeadersTest, SettingFromItsOwnFieldsCopiesThemFirst) {
    HttpHeaders headers{{"X-Short", "v"}, {"X-Long", std::string(300, 'L')}};
    const auto viewsOf = [](const HttpHeaders& h) {
        return std::vector<HttpHeaders::Field>(h.fields().begin(), h.fields().end());
    };
    // Replacing a field moves the text after it; appending one may move all of it.
    auto fields = viewsOf(headers);
    headers.set(fields[0].name, fields[1].value);
    fields = viewsOf(headers);
    headers.set("X-Copy", fields[1].value);
    EXPECT_EQ(headers.get("x-short"), std::string(300, 'L'));
    EXPECT_EQ(headers.get("x-copy"), std::string(300, 'L'));
    EXPECT_EQ(headers.get("x-long"), std::string(300, 'L'));
}

TEST(HttpHeadersTest, GatheredFieldsKeepTheirTextUnlessANameRepeats) {
    HttpFieldList gathered;
    gathered.append("Content-Type", "text/plain");
    gathered.append("X-Folded", "first");
    gathered.extendLastValue(" second");
    EXPECT_EQ(gathered.lastValue("x-folded"), "first second");
    const HttpHeaders distinct{HttpFieldList(gathered)};
    EXPECT_EQ(distinct, (HttpHeaders{{"Content-Type", "text/plain"}, {"X-Folded", "first second"}}));

    gathered.append("content-type", "application/json");
    gathered.append("X-Folded", "");
    gathered.extendLastValue("again");
    EXPECT_EQ(gathered.size(), 4u);
    EXPECT_EQ(gathered.lastValue("Content-Type"), "application/json");
    const HttpHeaders merged(std::move(gathered));
    EXPECT_EQ(merged, (HttpHeaders{{"content-type", "application/json"}, {"X-Folded", "again"}}));
    EXPECT_FALSE(HttpFieldList().lastValue("a").has_value());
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
