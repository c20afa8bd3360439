/*
 * Pins the behaviour of the pipeline settings through their public calls alone. Values go in by
 * setter, import or reset and are read back by the typed getters or from the exported map. The
 * typed setters apply limits while import does not, so the two routes are tested apart. Each test
 * builds its own manager, so no stored value carries over from one test to the next.
 */
#include "qor/reporting/ReportConfigManager.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testing/JsonValuePrinter.h"

namespace qor {
namespace {

using platform::JsonObject;
using platform::JsonValue;

// Gathers the keys into a set, so comparisons with the expected keys do not depend on the order in
// which the map lists them.
std::set<std::string> keysOf(const JsonObject& object) {
    const auto keys = object.keys();
    return {keys.begin(), keys.end()};
}

// Written out as plain texts instead of the class's constants, so a changed key text fails here;
// exported maps use these keys.
const std::set<std::string> kDefaultKeys = {
    "report_url",       "max_retry_count",      "retry_delay_ms",         "batch_size",
    "batch_timeout_ms", "enable_deduplication", "deduplication_window_ms"};

TEST(ReportConfigManagerTest, StartsWithTheSevenDefaults) {
    ReportConfigManager config;
    EXPECT_EQ(config.getReportUrl(), "legacy_reserved");
    EXPECT_EQ(config.getMaxRetryCount(), 3);
    EXPECT_EQ(config.getRetryDelayMs(), 1000);
    EXPECT_EQ(config.getBatchSize(), 10);
    EXPECT_EQ(config.getBatchTimeoutMs(), 5000);
    EXPECT_TRUE(config.isDeduplicationEnabled());
    EXPECT_EQ(config.getDeduplicationWindowMs(), 60000);
    EXPECT_EQ(keysOf(config.exportConfig()), kDefaultKeys);
}

// The member pointers let one loop drive four setters with their getters. Batch size, window and
// timeout have a floor of 1, so -3 reads back as 1; retries and delay have a floor of 0, so -5
// reads back as 0.
TEST(ReportConfigManagerTest, SettersApplyTheirLimits) {
    struct Case {
        const char* name;
        void (ReportConfigManager::*set)(std::int64_t);
        std::int64_t (ReportConfigManager::*get)() const;
        std::int64_t given;
        std::int64_t stored;
    };
    using M = ReportConfigManager;
    for (const Case& c : {
             Case{"batch 0", &M::setBatchSize, &M::getBatchSize, 0, 1},
             Case{"batch -3", &M::setBatchSize, &M::getBatchSize, -3, 1},
             Case{"batch 7", &M::setBatchSize, &M::getBatchSize, 7, 7},
             Case{"window 0", &M::setDeduplicationWindowMs, &M::getDeduplicationWindowMs, 0, 1},
             Case{"timeout -1", &M::setBatchTimeoutMs, &M::getBatchTimeoutMs, -1, 1},
             Case{"retries -1", &M::setMaxRetryCount, &M::getMaxRetryCount, -1, 0},
             Case{"retries 0", &M::setMaxRetryCount, &M::getMaxRetryCount, 0, 0},
             Case{"delay -5", &M::setRetryDelayMs, &M::getRetryDelayMs, -5, 0},
         }) {
        // A fresh manager for each row, so a value stored by an earlier row cannot make a later
        // one pass.
        ReportConfigManager config;
        (config.*c.set)(c.given);
        EXPECT_EQ((config.*c.get)(), c.stored) << c.name;
    }
    ReportConfigManager config;
    // Nothing is stored as an empty text and does not bring back the default marker.
    config.setReportUrl(std::nullopt);
    EXPECT_EQ(config.getReportUrl(), "");
    config.setDeduplicationEnabled(false);
    EXPECT_FALSE(config.isDeduplicationEnabled());
}

TEST(ReportConfigManagerTest, ImportStoresAsGivenAndGettersFallBackOnTheWrongType) {
    ReportConfigManager config;
    // The text "12" is not parsed as a number, so the batch size answers its default of 10. The
    // unknown key "custom" is kept and exported.
    config.importConfig(JsonObject{{"batch_size", "12"}, {"enable_deduplication", 1}, {"custom", true}});
    EXPECT_EQ(config.getBatchSize(), 10);
    EXPECT_TRUE(config.isDeduplicationEnabled());
    EXPECT_EQ(config.exportConfig()["custom"], JsonValue(true));

    // Import passes by the setters' limits: 0 and -5 come back unchanged, whereas setBatchSize(0)
    // would have stored 1. The number under "report_url" has the wrong type for a text, so that
    // getter answers its default.
    config.importConfig(JsonObject{{"batch_size", 0}, {"deduplication_window_ms", -5}, {"report_url", 3}});
    EXPECT_EQ(config.getBatchSize(), 0);
    EXPECT_EQ(config.getDeduplicationWindowMs(), -5);
    EXPECT_EQ(config.getReportUrl(), "legacy_reserved");
    EXPECT_EQ(config.getMaxRetryCount(), 3);  // keys not imported keep their values
}

TEST(ReportConfigManagerTest, SupplierAndEventTypeMaps) {
    ReportConfigManager config;
    EXPECT_TRUE(config.getSupplierConfig("unknown").empty());
    config.setSupplierConfig("KS", JsonObject{{"timeout", 3}});
    // A missing supplier id still stores its map, under the bare prefix "supplier_".
    config.setSupplierConfig(std::nullopt, JsonObject{{"any", 1}});
    config.setEventTypeConfig(ReportEventType::show, JsonObject{{"on", true}});
    EXPECT_EQ(JsonValue(config.getSupplierConfig("KS")), JsonValue(JsonObject{{"timeout", 3}}));
    EXPECT_EQ(JsonValue(config.getEventTypeConfig(ReportEventType::show)), JsonValue(JsonObject{{"on", true}}));

    const JsonObject exported = config.exportConfig();
    EXPECT_TRUE(exported.contains("supplier_KS"));
    EXPECT_TRUE(exported.contains("supplier_"));
    EXPECT_TRUE(exported.contains("event_show"));

    // A map stored under an event's key by import is read back; a text there reads as an empty map.
    config.importConfig(JsonObject{{"event_video_pause", JsonObject{{"x", 1}}}, {"event_click", "not a map"}});
    // The key's suffix is the event type's lower-case name, "video_pause", not the enumerator's
    // spelling videoPause.
    EXPECT_EQ(config.getEventTypeConfig(ReportEventType::videoPause).size(), 1u);
    EXPECT_TRUE(config.getEventTypeConfig(ReportEventType::click).empty());
}

TEST(ReportConfigManagerTest, ResetLeavesOnlyTheDefaultsAndInitializeNeverOverwrites) {
    ReportConfigManager config;
    config.setSupplierConfig("KS", JsonObject{{"a", 1}});
    config.setBatchSize(50);
    // The map already holds entries, so this call writes nothing and the batch size stays 50.
    config.initialize();
    EXPECT_EQ(config.getBatchSize(), 50);

    config.resetToDefaults();
    // Comparing the whole key set shows that "supplier_KS" is gone too, which checking the batch
    // size alone would not.
    EXPECT_EQ(keysOf(config.exportConfig()), kDefaultKeys);
    EXPECT_EQ(config.getBatchSize(), 10);
}

}  // namespace
}  // namespace qor
