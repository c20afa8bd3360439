/*
 * Pins the exact output of the compat request helpers, so a change in a key, an order or an escape
 * fails here. Parameter builders turn call arguments into named values, an action picks an
 * encoding, and the request factory writes the values as query text, JSON or XML. The URL and key
 * settings and the report validation are checked separately. The settings test also changes the
 * process environment and clears it again before its last check.
 */
#include <gtest/gtest.h>

#include "qor/compat/QORAPIRequestFactory.h"
#include "qor/compat/QORSDKAPI.h"
#include "qor/network/QORAPIHTTPConfig.h"
#include "qor/network/QORDataValidationManager.h"
#include "qor/platform/device/OperatingSystem.h"
#include "qor/reporting/APITouchInfo.h"

namespace qor {
namespace {

using platform::JsonValue;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(QORAPIHTTPConfigTest, ServiceURLsTrimTheHostsTrailingSlashesOnly) {
    // Both trailing slashes of the host go before the paths are joined, so "//" plus "sdk/init"
    // gives a single slash. The report address is passed through whole and keeps its final slash.
    EXPECT_EQ(QORAPIHTTPConfig::apiURLs("http://api.example.com//", "https://r.example.com/stats/report/"),
              (std::vector<std::string>{"http://api.example.com/sdk/init", "http://api.example.com/strategy/v1",
                                        "http://api.example.com/get/gzip/ads", "https://r.example.com/stats/report/"}));
    EXPECT_EQ(QORAPIHTTPConfig::sdkVersion, "0.4.0-beta");
    EXPECT_EQ(QORAPIHTTPConfig::osType, "3");
}

TEST(QORAPIHTTPConfigTest, SettingsHaveTheDocumentedFormsAndFollowTheEnvironment) {
    // Read before the environment is touched, since the last check compares with it. The test
    // therefore expects QOR_LEGACY_AES_KEY to be unset when it starts.
    const std::string key = QORAPIHTTPConfig::aesKey();
    EXPECT_EQ(key.size(), 16u);
    // The cast is needed because isalnum is undefined for negative char values.
    for (char c : key) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << key;
    // rfind with position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(QORAPIHTTPConfig::host().rfind("http://", 0), 0u);
    EXPECT_NE(QORAPIHTTPConfig::host().back(), '/');
    EXPECT_NE(QORAPIHTTPConfig::reportHost().find("/stats/report"), std::string::npos);

    ::setenv("QOR_LEGACY_AES_KEY", "abcdEFGH12345678", 1);
    // The key has to be looked up on each call; a value cached by the first read would fail here.
    EXPECT_EQ(QORAPIHTTPConfig::aesKey(), "abcdEFGH12345678");
    ::unsetenv("QOR_LEGACY_AES_KEY");
    EXPECT_EQ(QORAPIHTTPConfig::aesKey(), key);
}

TEST(QORSDKAPITest, ActionsAndTheirEncodings) {
    // Raw values outside the known actions give nullopt instead of being cast to an action that
    // does not exist.
    EXPECT_EQ(sdkAPIActionFromRawValue(5), std::nullopt);
    EXPECT_EQ(sdkAPIActionFromRawValue(-1), std::nullopt);
    EXPECT_EQ(sdkAPIActionFromRawValue(2), QORSDKAPIAction::getAd);
    EXPECT_EQ(QORSDKAPI::encoding(QORSDKAPIAction::getAd), QORAPIRequestEncoding::json);
    EXPECT_EQ(QORSDKAPI::encoding(QORSDKAPIAction::adStatistics), QORAPIRequestEncoding::get);
    EXPECT_TRUE(QORSDKAPI::postActions().empty());
    // Missing parameters give an empty body for the JSON action, not "{}".
    EXPECT_EQ(QORAPIRequestFactory::requestEntity(QORSDKAPIAction::getAd, std::nullopt), "");
    EXPECT_EQ(QORAPIRequestFactory::requestEntity(QORSDKAPIAction::sdkInit, QORAPIParams(Pairs{{"a", "1"}})), "a=1");
}

TEST(QORSDKAPITest, InitAndStrategyParameters) {
    // A missing appId stays in the map as an empty string, so the key is present either way.
    EXPECT_EQ(QORSDKAPI::initParameters(std::nullopt, std::nullopt),
              (std::map<std::string, std::string>{{"appId", ""}, {"osType", "3"}}));
    // All nine names appear even with nothing given; osType is the one with a fixed value, the
    // other eight are empty.
    const auto none = QORSDKAPI::strategyParameters({}, {}, {}, {}, {}, {}, {}, {}, {});
    EXPECT_EQ(none.size(), 9u);
    EXPECT_EQ(none.at("osType"), "3");
    for (const auto& [name, value] : none) {
        if (name != "osType") {
            EXPECT_EQ(value, "") << name;
        }
    }
    const auto given = QORSDKAPI::strategyParameters("t", "m", "a", "17.2", "Apple", "Apple", "iPhone", "3", "x,y");
    EXPECT_EQ(given.at("token"), "t");
    // brand stays empty although "Apple" is passed twice, and scanPackages stays empty although
    // the last argument is "x,y".
    EXPECT_EQ(given.at("brand"), "");
    EXPECT_EQ(given.at("scanPackages"), "");
}

TEST(QORSDKAPITest, ReportEventParameters) {
    const std::int64_t now = 1'700'000'123'456;
    const auto blankId =
        QORSDKAPI::reportEventParameters("  ", "u1", "m1", "10.0.0.1", "", "op", 2, "md5", nullptr, "UA", now);
    // A blank id is replaced by one joined from the time in milliseconds, the third argument, the
    // second argument and the event type: 1700000123456, m1, u1, 2.
    EXPECT_EQ(blankId.at("id"), JsonValue("1700000123456_m1_u1_2"));
    // tr is the time in whole seconds, 1700000123456 / 1000 with the 456 dropped, while tm keeps
    // the milliseconds.
    EXPECT_EQ(blankId.at("tr"), JsonValue(1'700'000'123));
    EXPECT_EQ(blankId.at("tm"), JsonValue(now));
    EXPECT_EQ(blankId.at("t"), JsonValue(2));
    // ip, ua and m5 are sent empty even though the call passes a value for each.
    EXPECT_EQ(blankId.at("ip"), JsonValue(""));
    EXPECT_EQ(blankId.at("ua"), JsonValue(""));
    EXPECT_EQ(blankId.at("m5"), JsonValue(""));
    EXPECT_EQ(blankId.at("osv"), JsonValue(platform::OperatingSystem::current().versionString));
    // The fifth argument is empty here, and then mp is left out rather than sent empty; "99" below
    // brings it back.
    EXPECT_FALSE(blankId.contains("mp"));
    EXPECT_EQ(blankId.at("opr"), JsonValue("op"));
    EXPECT_EQ(blankId.size(), 14u);

    APITouchInfo touch;
    touch.dx = "10";
    const auto touched = QORSDKAPI::reportEventParameters(" e1 ", {}, {}, {}, "99", {}, 1, {}, &touch, "", now);
    // A usable id is trimmed and kept, so no id is built from the time.
    EXPECT_EQ(touched.at("id"), JsonValue("e1"));
    EXPECT_EQ(touched.at("mp"), JsonValue("99"));
    EXPECT_EQ(touched.at("dx"), JsonValue("10"));
    // Only dx was set on the touch record; a field left unset still gets its key, with an empty
    // value.
    EXPECT_EQ(touched.at("cdoy"), JsonValue(""));
    EXPECT_EQ(touched.size(), 20u);
}

TEST(QORAPIRequestFactoryTest, QueryTextKeepsOrderSortsMapsAndEncodes) {
    EXPECT_EQ(
        QORAPIRequestFactory::makeGetRequest(QORAPIParams(std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}})),
        "a=1&b=2");
    // Pairs keep their order and both values of b, unlike the map above, which is sorted by key.
    EXPECT_EQ(QORAPIRequestFactory::makeGetRequest(QORAPIParams(Pairs{{"b", "2"}, {"a", "1"}, {"b", "3"}})),
              "b=2&a=1&b=3");
    // A space becomes %20 and not a plus sign, a real plus becomes %2B, the slash stays, and é is
    // encoded as its two UTF-8 bytes.
    EXPECT_EQ(QORAPIRequestFactory::makeGetRequest(QORAPIParams(Pairs{{"q&x", "a=b c+d/é"}})),
              "q%26x=a%3Db%20c%2Bd/%C3%A9");
    EXPECT_EQ(QORAPIRequestFactory::makeGetRequest(std::nullopt), "");
    // A bare value has no names to write, so the result is empty.
    EXPECT_EQ(QORAPIRequestFactory::makeGetRequest(QORAPIParams(JsonValue(5))), "");
    const std::vector<std::pair<std::string, JsonValue>> anyValues = {
        {"n", nullptr}, {"i", 3}, {"d", 1.5}, {"b", true}, {"s", "x"}};
    // Null keeps its name with nothing after the equals sign.
    EXPECT_EQ(QORAPIRequestFactory::makeGetRequest(QORAPIParams(anyValues)), "n=&i=3&d=1.5&b=true&s=x");
}

TEST(QORAPIRequestFactoryTest, JsonTextIsCompactSortedAndAllStrings) {
    EXPECT_EQ(QORAPIRequestFactory::makeJSONRequest(std::nullopt), "");
    // An empty map gives no text at all, the same as missing parameters.
    EXPECT_EQ(QORAPIRequestFactory::makeJSONRequest(QORAPIParams(std::map<std::string, std::string>{})), "");
    EXPECT_EQ(QORAPIRequestFactory::makeJSONRequest(QORAPIParams(JsonValue(1))), "");
    EXPECT_EQ(QORAPIRequestFactory::makeJSONRequest(QORAPIParams(std::map<std::string, JsonValue>{{"a", 1}})),
              R"({"a":"1"})");
    // Of two values for z the later one wins, keys come out sorted, and slashes are escaped.
    EXPECT_EQ(QORAPIRequestFactory::makeJSONRequest(QORAPIParams(Pairs{{"z", "1"}, {"u", "http://x/y"}, {"z", "2"}})),
              R"({"u":"http:\/\/x\/y","z":"2"})");
}

TEST(QORAPIRequestFactoryTest, XmlDocument) {
    EXPECT_EQ(QORAPIRequestFactory::makeXMLRequest(std::nullopt), R"(<request version="2"></request>)");
    // local_version becomes an attribute of the root, and appList becomes an empty apps element
    // whose value "x" is dropped.
    EXPECT_EQ(QORAPIRequestFactory::makeXMLRequest(
                  QORAPIParams(Pairs{{"appList", "x"}, {"name", "a<b"}, {"local_version", "1.0"}})),
              R"(<request version="2" local_version="1.0"><apps></apps><name>a&lt;b</name></request>)");
    // The ampersand of "&lt;" is escaped again, so text that looks escaped already survives as
    // written. A repeated local_version leaves one attribute with the last value.
    EXPECT_EQ(QORAPIRequestFactory::makeXMLRequest(QORAPIParams(
                  Pairs{{"upgradeList", "1"}, {"v", "&lt;'\""}, {"local_version", "1"}, {"local_version", "2"}})),
              R"(<request version="2" local_version="2"><products></products><v>&amp;lt;&apos;&quot;</v></request>)");
    // Keys that are not element names would break the document; they are left out.
    EXPECT_EQ(QORAPIRequestFactory::makeXMLRequest(
                  QORAPIParams(Pairs{{"a b", "1"}, {"x><evil", "2"}, {"1st", "3"}, {"", "4"}, {"ok-1.x", "5"}})),
              R"(<request version="2"><ok-1.x>5</ok-1.x></request>)");
}

TEST(QORDataValidationManagerTest, RefusesMissingRecordsAndBlankEventTypes) {
    auto& manager = QORDataValidationManager::shared();
    EXPECT_EQ(&manager, &QORDataValidationManager::getInstance());
    EXPECT_EQ(manager.validateReportData(std::nullopt),
              (QORDataValidationManager::ValidationResult{false, "ReportData不能为空"}));
    // A type made only of whitespace counts as empty.
    EXPECT_EQ(manager
                  .validateReportData(QORDataValidationManager::ReportData{
                      .eventType = " \n\t", .mediaSiteId = "m", .params = {}, .timestamp = 0})
                  .getMessage(),
              "事件类型不能为空");
    // Only the event type decides: the spaces around "show", the empty site id and the negative
    // timestamp do not cause a refusal.
    const QORDataValidationManager::ReportData record{
        .eventType = " show ", .mediaSiteId = "", .params = {}, .timestamp = -5};
    const auto passed = QORDataValidationManager().validateReportData(record);
    EXPECT_TRUE(passed.isValid());
    EXPECT_EQ(passed.getMessage(), "验证通过");
    QORDataValidationManager::ReportData other = record;
    // Equality must take params into account, as nothing else differs.
    other.params["k"] = "v";
    EXPECT_NE(other, record);
}

}  // namespace
}  // namespace qor
