/*
 * Checks the text form of looked-up values, the fallback from "ecpm" to "price", and the empty
 * results.
 */
#include "qor/reporting/ReportUtils.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

using platform::JsonArray;
using platform::JsonObject;

TEST(ReportUtilsTest, ValuesAsText) {
    struct Case {
        std::optional<JsonObject> data;
        const char* ecpm;
    };
    // The first case holds both keys and must give "12.5", not "9"; the last two tell an empty
    // dictionary from an absent one.
    for (const Case& c : {
             Case{JsonObject{{"ecpm", 12.5}, {"price", "9"}}, "12.5"},
             Case{JsonObject{{"price", "9"}}, "9"},
             Case{JsonObject{{"price", 300}}, "300"},
             Case{JsonObject{{"ecpm", true}}, "true"},
             Case{JsonObject{{"ecpm", JsonArray{1, "a"}}}, "[1,\"a\"]"},
             Case{JsonObject{{"other", 1}}, ""},
             Case{JsonObject{}, ""},
             Case{std::nullopt, ""},
         }) {
        EXPECT_EQ(ReportUtils::getEcpmValue(c.data), c.ecpm);
    }
    const JsonObject ad{{"opr", " x "}, {"md5", 7}};
    // Text values are not trimmed.
    EXPECT_EQ(ReportUtils::getOprValue(ad), " x ");
    EXPECT_EQ(ReportUtils::getMd5Value(ad), "7");
    EXPECT_EQ(ReportUtils::getMd5Value(JsonObject{{"ecpm", 1}}), "");
    // The context is ignored, even when it carries an address.
    EXPECT_EQ(ReportUtils::getDeviceIP(JsonObject{{"ip", "10.0.0.1"}}), "");
    EXPECT_EQ(ReportUtils::getDeviceIP({}), "");
}

}  // namespace
}  // namespace qor
