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
    const std::vector<HttpHeaders::Field> fields = {
        {"A", "1"}, {"b", "2"}, {"a", "3"}, {"C", ""}, {"B", "4"}, {"X-\xC3\xA9", "5"}, {"x-\xC3\xA9", "6"}, {"X-\xC3\x89", "7"},
    };
    HttpHeaders setInTurn;
    for (const auto& [name, value] : fields) setInTurn.set(name, value);

    const HttpHeaders built(fields);

    EXPECT_EQ(built, setInTurn);
    EXPECT_EQ(built.fields(), (std::vector<HttpHeaders::Field>{
                                  {"a", "3"}, {"B", "4"}, {"C", ""}, {"x-\xC3\xA9", "6"}, {"X-\xC3\x89", "7"}}));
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
