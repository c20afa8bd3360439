/*
 * Checks the reading rules for videos and app records on small JSON texts, then their written form
 * and description. Texts that must be accepted go through one helper; those that must be refused
 * call the decoder directly, since the helper reports a refusal as a test failure.
 */
#include "qor/network/VideoAsset.h"

#include <gtest/gtest.h>

#include "qor/network/RespApp.h"
#include "qor/platform/json/JsonValue.h"

namespace qor {
namespace {

using platform::JsonValue;

// A refused text is reported but does not stop the test, which goes on with an empty video. The
// text itself must be valid JSON, as the parse result is used unchecked.
VideoAsset read(const std::string& json) {
    auto value = JsonValue::parse(json);
    auto video = VideoAsset::fromJson(*value);
    EXPECT_TRUE(video.has_value()) << json;
    return video.value_or(VideoAsset{});
}

TEST(VideoAssetTest, UrlWinsOverTheAlternativeKeyWhichAcceptsNumbers) {
    EXPECT_EQ(read(R"({"videourl":"https://v/a.mp4"})").url, "https://v/a.mp4");
    // An empty text counts as present, so the alternative key is not consulted.
    EXPECT_EQ(read(R"({"url":"","videourl":"https://v/a.mp4"})").url, "");
    EXPECT_EQ(read(R"({"videourl":42})").url, "42");
    // The number accepted just above under "videourl" fails the whole video under "url".
    EXPECT_FALSE(VideoAsset::fromJson(*JsonValue::parse(R"({"url":42})")).has_value());
    EXPECT_FALSE(VideoAsset::fromJson(*JsonValue::parse(R"({"type":1})")).has_value());

    // Comparing the whole object also shows that absent members are left out.
    const JsonValue written = read(R"({"videourl":"https://v/a.mp4"})").toJson();
    EXPECT_EQ(written, JsonValue(platform::JsonObject{{"url", "https://v/a.mp4"}}));
}

TEST(VideoAssetTest, IntegersAreLenientWithoutTrimmingAndSizeIsText) {
    EXPECT_EQ(read(R"({"w":"640"})").w, 640);
    // One leading blank makes the width unreadable, whereas the size below is trimmed before it is
    // parsed.
    EXPECT_EQ(read(R"({"w":" 640"})").w, std::nullopt);
    const VideoAsset sized = read(R"({"size":500})");
    EXPECT_EQ(sized.size, "500");
    EXPECT_EQ(sized.getSize(), 500);
    // Only the integer view gives 0; the stored text is kept.
    EXPECT_EQ(read(R"({"size":"1.5 MB"})").getSize(), 0);
    EXPECT_EQ(read(R"({"size":" 77 "})").getSize(), 77);

    VideoAsset video;
    video.setSize(-7);
    EXPECT_EQ(video.size, "-7");
    EXPECT_EQ(video.getSize(), -7);
}

TEST(VideoAssetTest, ADurationOfZeroOrBelowReadsAsNone) {
    // Numbers and digit texts follow the same rule. The last entry is the lowest 64-bit integer.
    for (const char* duration : {"-15", "0", "\"-15\"", "\"0\"", "-9223372036854775808"}) {
        EXPECT_EQ(read(std::string(R"({"duration":)") + duration + "}").duration, std::nullopt) << duration;
    }
    EXPECT_EQ(read(R"({"duration":15})").duration, 15);
    // 1 is the smallest duration that counts as known.
    EXPECT_EQ(read(R"({"duration":"1"})").duration, 1);
}

TEST(VideoAssetTest, ConstructionAndDescription) {
    // A whole number held as a double becomes "12", without the fraction.
    const JsonValue twelve(12.0);
    const JsonValue list(platform::JsonArray{});
    EXPECT_EQ(VideoAsset::make("a.mp4", {}, {}, {}, &twelve, {}).size, "12");
    EXPECT_EQ(VideoAsset::make("a.mp4", {}, {}, {}, &list, {}).size, std::nullopt);
    EXPECT_EQ(VideoAsset::make("a.mp4", {}, {}, {}, nullptr, {}).toString(),
              "RespVideo{url='a.mp4', w=0, h=0, type='', size=0, duration=0}");
}

TEST(RespAppTest, ReadsStrictlyAndDescribesItself) {
    // The digit text is refused here, although a video's width accepts one.
    EXPECT_FALSE(RespApp::fromJson(*JsonValue::parse(R"({"size":"12"})")).has_value());
    EXPECT_FALSE(RespApp::fromJson(*JsonValue::parse(R"({"exposureTime":"1"})")).has_value());
    EXPECT_FALSE(RespApp::fromJson(*JsonValue::parse(R"({"name":1})")).has_value());

    auto app = RespApp::fromJson(*JsonValue::parse(R"({"name":"N","size":3,"url":"u","desc":"d"})"));
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->toString(),
              "RespApp{name='N', icon='', bundle='', developer='', permission='', privacyPolicy='', size=3, "
              "imageurl='', exposureTime=0, video=nil}");
    app->setVideo(VideoAsset::make("v", 1, 2, "mp4", nullptr, 3));
    EXPECT_NE(app->toString().find("video=RespVideo{url='v', w=1, h=2, type='mp4'"), std::string::npos);
    // The round trip includes the nested video, and the comparison holds only if the reading
    // succeeded.
    EXPECT_EQ(RespApp::fromJson(app->toJson()), *app);
}

}  // namespace
}  // namespace qor
