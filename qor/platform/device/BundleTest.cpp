/*
 * Reads entries of several kinds back from a host-like bundle, then checks a bundle without a
 * dictionary and the replacement of the main bundle. Only the last test touches the process-wide
 * store, and it does so through ScopedFact, which puts the earlier bundle back when its block
 * ends.
 */
#include "qor/platform/device/Bundle.h"
#include "qor/platform/device/FactStore.h"
#include "qor/platform/json/JsonValue.h"

#include <gtest/gtest.h>

namespace qor::platform {
namespace {

// There is no CFBundleName entry, so name() has to come back absent. The number, date and nested
// objects give the text reader something to refuse.
Bundle hostBundle() {
    Bundle bundle;
    bundle.identifier = "com.host";
    bundle.infoDictionary = JsonObject{
        {"CFBundleShortVersionString", "2.3.1"},
        {"CFBundleVersion", "231"},
        {"CFBundleDisplayName", "宿主"},
        {"APPKey", 12345},
        {"Released", JsonValue::fromDate(Date::fromSecondsSince1970(1'700'000'000))},
        {"CFBundleIcons",
         JsonObject{{"CFBundlePrimaryIcon", JsonObject{{"CFBundleIconFiles", JsonArray{"Icon60", "Icon120"}}}}}},
    };
    return bundle;
}

TEST(Bundle, ReadsTextValuesOnlyAsText) {
    const Bundle bundle = hostBundle();
    EXPECT_EQ(bundle.shortVersion(), "2.3.1");
    EXPECT_EQ(bundle.buildVersion(), "231");
    EXPECT_EQ(bundle.displayName(), "宿主");
    EXPECT_EQ(bundle.name(), std::nullopt);
    EXPECT_EQ(bundle.infoString("APPKey"), std::nullopt) << "a number is not text";
    // The entry exists although infoString gave nothing; the assertion stops the test before a
    // null pointer would be followed.
    ASSERT_NE(bundle.infoValue("APPKey"), nullptr);
    EXPECT_EQ(bundle.infoValue("APPKey")->asInt64(), 12345);
    EXPECT_EQ(bundle.infoValue("Released")->asDate(), Date::fromSecondsSince1970(1'700'000'000));

    const JsonValue* icons = bundle.infoValue("CFBundleIcons");
    ASSERT_NE(icons, nullptr);
    const auto& files = (*icons)["CFBundlePrimaryIcon"]["CFBundleIconFiles"];
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].asString(), "Icon120");
}

TEST(Bundle, ABundleWithoutInformationDictionaryAnswersNothing) {
    Bundle bare;
    bare.identifier = "com.host";
    EXPECT_EQ(bare.infoValue("CFBundleShortVersionString"), nullptr);
    EXPECT_EQ(bare.shortVersion(), std::nullopt);
}

TEST(Bundle, TheMainBundleIsSettableAndTheDefaultNamesTheExecutable) {
    const Bundle fallback = Bundle::makeDefault();
    EXPECT_EQ(fallback.identifier, std::nullopt);
    ASSERT_TRUE(fallback.name());
    EXPECT_FALSE(fallback.name()->empty());

    {
        ScopedFact<Bundle> scoped(hostBundle());
        EXPECT_EQ(Bundle::main().identifier, "com.host");
        EXPECT_EQ(Bundle::main(), hostBundle());
    }
    // Leaving the block restores whatever was set before, which need not be the default, so this
    // only rules out the host's identifier.
    EXPECT_NE(Bundle::main().identifier, std::optional<std::string>("com.host"));
}

}  // namespace
}  // namespace qor::platform
