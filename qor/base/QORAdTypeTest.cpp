/*
 * Checks that the ad format table, the lookup by service code and the strategy coding agree with
 * each other. The first test compares the formats with a separate copy of the rows, then tries
 * unknown codes and some aliases. The second passes raw texts to the lenient strategy reader. The
 * third goes through parsed JSON and then back through the encoder.
 */
#include "qor/base/QORAdType.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor/base/JsonRecord.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORAdTypeCoding.h"

namespace qor {
namespace {

TEST(QORAdType, EveryCaseHasItsNamesAndCode) {
    struct Row {
        QORAdType type;
        std::string raw;
        std::int64_t code;
        std::string android;
    };
    const std::vector<Row> rows = {
        {QORAdType::splash, "splash", 2, "Splash"},
        {QORAdType::interstitial, "interstitial", 5, "Interstitial"},
        {QORAdType::rewardedVideo, "rewardedVideo", 4, "RewardVideo"},
        {QORAdType::banner, "banner", 3, "Banner"},
        {QORAdType::native, "native", 1, "NativeExpress"},
        {QORAdType::video, "video", 6, "Banner"},
        {QORAdType::fullScreenVideo, "fullScreenVideo", 7, "FullScreenVideo"},
        {QORAdType::poster, "poster", 8, "poster"},
        {QORAdType::draw, "draw", 9, "Draw"},
        {QORAdType::custom, "custom", 0, "Custom"},
    };
    // Stops the test if the number of cases differs from the rows above, so an added case cannot
    // go unchecked.
    ASSERT_EQ(rows.size(), allCases<QORAdType>().size());
    for (const Row& row : rows) {
        EXPECT_EQ(toString(row.type), row.raw);
        EXPECT_EQ(fromString<QORAdType>(row.raw), row.type);
        EXPECT_EQ(apiAdType(row.type), row.code) << row.raw;
        EXPECT_EQ(androidName(row.type), row.android) << row.raw;
        // The way back works because the codes are distinct; Android names could not be reversed,
        // as banner and video share "Banner".
        EXPECT_EQ(qorAdTypeFromApiAdType(row.code), row.type) << row.raw;
    }
    EXPECT_EQ(fromString<QORAdType>("Splash"), std::nullopt);
    // 0 matches custom's own row, while 10 and -3 match no row and reach the fallback.
    for (std::int64_t code : {0, 10, -3}) EXPECT_EQ(qorAdTypeFromApiAdType(code), QORAdType::custom);
    EXPECT_EQ(QORAdTypeAlias::BANNER_1, QORAdType::video);
    EXPECT_EQ(QORAdTypeAlias::NATIV, QORAdType::native);
    EXPECT_EQ(QORAdTypeAlias::POSETR, QORAdType::poster);
    EXPECT_EQ(QORAdTypeAlias::INTR, QORAdType::interstitial);
}

TEST(QORAdType, StrategyTextsAreReadLeniently) {
    // Outer whitespace, letter case, underscores and hyphens are ignored, but inner spaces are
    // not. A minus sign is ignored too: "-5" gives interstitial, although
    // qorAdTypeFromApiAdType(-5) gives custom. The twenty-digit number does not fit in 64 bits and
    // gives custom.
    const std::vector<std::pair<std::string, QORAdType>> cases = {
        {" Full_Screen-Video\n", QORAdType::fullScreenVideo},
        {"full screen video", QORAdType::custom},
        {"2", QORAdType::splash},
        {"+2", QORAdType::splash},
        {"02", QORAdType::splash},
        {"-5", QORAdType::interstitial},
        {"-1", QORAdType::native},
        {"0", QORAdType::custom},
        {"10", QORAdType::custom},
        {"99999999999999999999", QORAdType::custom},
        {"FEED", QORAdType::native},
        {"Rewarded_Video", QORAdType::rewardedVideo},
        {"posetr", QORAdType::poster},
        {"", QORAdType::custom},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(qorAdTypeFromStrategyValue(text), expected) << text;
}

TEST(QORAdType, DecodingTakesCodesAndNamesAndEncodingWritesTheName) {
    // A number and the same number in a string read alike; a fraction, a boolean or null gives
    // custom instead of a failure.
    const std::vector<std::pair<std::string, QORAdType>> cases = {
        {"3", QORAdType::banner},   {R"("3")", QORAdType::banner}, {R"("nativeExpress")", QORAdType::native},
        {"2.5", QORAdType::custom}, {"true", QORAdType::custom},   {"null", QORAdType::custom},
    };
    for (const auto& [json, expected] : cases) {
        const auto value = platform::JsonValue::parse(json);
        ASSERT_TRUE(value) << json;
        EXPECT_EQ(decodeStrategyAdType(*value), expected) << json;
    }
    const auto& coding = strategyAdTypeCoding();
    EXPECT_EQ(coding.encode(QORAdType::rewardedVideo).asString(), "rewardedVideo");
    // What the encoder writes must decode to the same case, custom included.
    for (QORAdType type : allCases<QORAdType>()) {
        EXPECT_EQ(decodeStrategyAdType(coding.encode(type)), type) << toString(type);
    }
}

}  // namespace
}  // namespace qor
