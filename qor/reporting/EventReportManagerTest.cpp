/*
 * Checks the event manager against a real report pipeline wrapped in a recorder. The recorder
 * stores each submission and then passes it on, so a test can compare the type, id and map that
 * were sent as well as the pipeline's accept or refuse answer. Most tests share a fixture holding
 * a manual clock, one recording system and a manager that starts uninitialized, so each calls
 * initialize() itself where reports are expected. The last test uses the process-wide instances
 * instead.
 */
#include "qor/reporting/EventReportManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qor/reporting/CentralizedReportSystem.h"
#include "testing/JsonValuePrinter.h"
#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using platform::JsonObject;
using platform::JsonValue;
using testkit::ManualClockAt;
using T = ReportEventType;

// Keeps what each custom report was asked to carry, then lets the pipeline decide.
class RecordingReportSystem : public CentralizedReportSystem {
public:
    // Owns its text and map, because the event id arrives as a view that need not outlive the
    // call.
    struct Submitted {
        ReportEventType type;
        std::string eventId;
        JsonObject params;
    };
    std::vector<Submitted> submitted;

    // Records before the pipeline decides, so refused reports are counted too: a duplicate click
    // still adds an entry.
    bool reportCustomEvent(ReportEventType type, std::optional<std::string_view> eventId,
                           std::optional<JsonObject> params) override {
        // Copies the params, leaving the original intact for the move on the next line.
        submitted.push_back({type, std::string(eventId.value_or("")), params.value_or(JsonObject())});
        return CentralizedReportSystem::reportCustomEvent(type, eventId, std::move(params));
    }
};

// Members are built in declaration order: the clock exists before the system, and the system
// before the manager that receives it. They are destroyed in reverse.
class EventReportManagerTest : public ::testing::Test {
protected:
    ManualClockAt clock_;
    std::shared_ptr<RecordingReportSystem> system_ = std::make_shared<RecordingReportSystem>();
    EventReportManager manager_{system_};

    // Needs at least one submission, since back() on an empty vector is undefined.
    const RecordingReportSystem::Submitted& last() const { return system_->submitted.back(); }
};

// The manager already holds its system here, yet neither reports to it nor initializes it: the
// recorder stays empty and the system's status is still notInitialized.
TEST_F(EventReportManagerTest, NothingIsReportedBeforeInitialize) {
    EXPECT_FALSE(manager_.reportClickEvent("r", "a", "banner", std::nullopt));
    EXPECT_TRUE(system_->submitted.empty());
    EXPECT_EQ(manager_.getEventStatistics(), "事件上报管理器未初始化");
    EXPECT_EQ(system_->getSystemStatus(), ReportSystemStatus::notInitialized);
}

// One call covers several rules. The request id is trimmed and beats the caller's "requestId", the
// absent ad id becomes empty and so does the defaulted "o", the caller's "ms" and "extra" are
// kept, and the blank close type adds no key.
TEST_F(EventReportManagerTest, TheParameterMapHasAFixedShape) {
    manager_.initialize();
    EXPECT_TRUE(manager_.reportCloseEvent(" r1 \n", std::nullopt, "banner", "  ",
                                          JsonObject{{"requestId", "caller"}, {"ms", 5}, {"extra", true}}));
    // Asserted rather than expected, because last() below needs an entry.
    ASSERT_EQ(system_->submitted.size(), 1u);
    EXPECT_EQ(last().type, T::close);
    const JsonObject expected{
        {"requestId", "r1"},           {"id", "r1"},    {"adId", ""}, {"adType", "banner"},
        {"sourceType", "API"},         {"ms", 5},       {"o", ""},    {"androidEventTypeCode", 5},
        {"androidEventName", "close"}, {"extra", true},
    };
    EXPECT_EQ(JsonValue(last().params), JsonValue(expected));
    // md5 of rpt_t5_r1_5_: the code, the trimmed request id and the texts of "ms" and "o".
    EXPECT_EQ(last().eventId, "98600dfbbc604ab10d12c99de85ff9dd");
}

// The first two calls differ in ad id, ad type and spacing of the request id, but both hash
// "rpt_t7_r2_m_o", since the caller's "o" takes the place of the ad id.
TEST_F(EventReportManagerTest, OneRequestsEventAlwaysGetsOneId) {
    manager_.initialize();
    const JsonObject params{{"ms", "m"}, {"o", "o"}};
    EXPECT_TRUE(manager_.reportClickEvent("r2", "ad1", std::nullopt, params));
    EXPECT_FALSE(manager_.reportClickEvent(" r2", "ad2", "native", params));  // a duplicate click in the pipeline
    ASSERT_EQ(system_->submitted.size(), 2u);
    EXPECT_EQ(system_->submitted[0].eventId, "e6c85660fb6490c827b9d14180b1e19b");
    EXPECT_EQ(system_->submitted[1].eventId, system_->submitted[0].eventId);

    // Without a caller's "o" the ad id stands in, and the id follows it.
    clock_.advanceMillis(1000);
    // With no "o" given, the trimmed ad id fills it and the hashed text becomes "rpt_t7_r2_m_ad2",
    // a new id for the same request.
    EXPECT_TRUE(manager_.reportClickEvent("r2", " ad2 ", std::nullopt, JsonObject{{"ms", "m"}}));
    EXPECT_EQ(last().eventId, "91641f98e438c10c7c661bb98aeee33a");
    EXPECT_EQ(last().params["o"], JsonValue("ad2"));
}

// Table test with one case per public event method. A new event method needs a case here with its
// type, code, name and extra.
TEST_F(EventReportManagerTest, EachCallIsOneRowOfTheEventTable) {
    manager_.initialize();
    using Call = std::function<bool(EventReportManager&)>;
    // `extra` lists only what the call adds beyond the common keys; it is empty where nothing is
    // added, as for a deeplink failure without a reason.
    struct Case {
        Call call;
        ReportEventType type;
        std::int64_t code;
        const char* name;
        JsonObject extra;
    };
    // Numeric extras are expected as text, such as "-4" and "0", while the purchase amount stays
    // the number 9.5. The close type " skip " is expected trimmed.
    const std::vector<Case> cases = {
        {[](auto& m) { return m.reportClickEvent("r", "a", "t", std::nullopt); }, T::click, 7, "click", {}},
        {[](auto& m) { return m.reportCloseEvent("r", "a", "t", " skip ", std::nullopt); },
         T::close,
         5,
         "close",
         {{"closeType", "skip"}}},
        {[](auto& m) { return m.reportDownloadStartEvent("r", "a", "t", "https://d", std::nullopt); },
         T::download,
         8,
         "download_start",
         {{"downloadUrl", "https://d"}}},
        {[](auto& m) { return m.reportDownloadCompleteEvent("r", "a", "t", std::nullopt); },
         T::downloaded,
         9,
         "download_complete",
         {}},
        {[](auto& m) { return m.reportInstallStartEvent("r", "a", "t", std::nullopt); },
         T::install,
         10,
         "install_start",
         {}},
        {[](auto& m) { return m.reportVideoPlayStartEvent("r", "a", "t", 30, std::nullopt); },
         T::play,
         12,
         "video_play_start",
         {{"duration", "30"}}},
        {[](auto& m) { return m.reportVideoCloseEvent("r", "a", "t", -4, std::nullopt); },
         T::playClose,
         13,
         "video_close",
         {{"playTime", "-4"}}},
        {[](auto& m) { return m.reportVideoSkipEvent("r", "a", "t", 0, std::nullopt); },
         T::playSkip,
         14,
         "video_skip",
         {{"skipTime", "0"}}},
        {[](auto& m) { return m.reportVideoCompleteEvent("r", "a", "t", 15, std::nullopt); },
         T::played,
         15,
         "video_complete",
         {{"totalTime", "15"}}},
        {[](auto& m) { return m.reportDeeplinkSuccessEvent("r", "a", "t", "app://x", std::nullopt); },
         T::deeplinkSuccess,
         19,
         "deeplink_success",
         {{"deeplinkUrl", "app://x"}}},
        {[](auto& m) { return m.reportDeeplinkFailEvent("r", "a", "t", std::nullopt, std::nullopt); },
         T::deeplinkFail,
         20,
         "deeplink_fail",
         {}},
        {[](auto& m) { return m.reportPageOpenEvent("r", "a", "t", "https://p", std::nullopt); },
         T::open,
         21,
         "page_open",
         {{"pageUrl", "https://p"}}},
        {[](auto& m) { return m.reportPageCloseEvent("r", "a", "t", 12, std::nullopt); },
         T::close,
         5,
         "page_close",
         {{"stayTime", "12"}}},
        {[](auto& m) { return m.reportPurchaseEvent("r", "a", "t", "sku", 9.5, std::nullopt, std::nullopt); },
         T::click,
         7,
         "purchase",
         {{"productId", "sku"}, {"amount", 9.5}, {"currency", ""}}},
        {[](auto& m) {
             // Caller params land at the top level and event data one level down, so "p" sits
             // beside "eventName" while "k" sits inside "eventData".
             return m.reportCustomEvent("r", "a", "t", std::nullopt, JsonObject{{"k", 1}}, JsonObject{{"p", 2}});
         },
         T::open,
         99,
         "custom",
         {{"p", 2}, {"eventName", ""}, {"eventData", JsonObject{{"k", 1}}}}},
    };
    for (const Case& c : cases) {
        system_->clearAllPendingReports();  // one click slot would refuse the second click-typed row
        // Stops the test at the first refused row and names it, as the checks below read the
        // latest submission.
        ASSERT_TRUE(c.call(manager_)) << c.name;
        JsonObject expected = c.extra;
        // Adds the common keys to the case's extra. No case passes "ms" or "o", so the defaults
        // are expected: empty text and the ad id "a".
        for (const auto& [key, value] : JsonObject{{"requestId", "r"},
                                                   {"id", "r"},
                                                   {"adId", "a"},
                                                   {"adType", "t"},
                                                   {"sourceType", "API"},
                                                   {"ms", ""},
                                                   {"o", "a"},
                                                   {"androidEventTypeCode", c.code},
                                                   {"androidEventName", c.name}}) {
            expected.set(key, value);
        }
        EXPECT_EQ(last().type, c.type) << c.name;
        EXPECT_EQ(JsonValue(last().params), JsonValue(expected)) << c.name;
    }
}

// Initializing twice must leave the manager working with the same system: one install report
// afterwards counts as one in total, one success and no duplicate.
TEST_F(EventReportManagerTest, StatisticsComeFromTheReportSystem) {
    manager_.initialize();
    manager_.initialize();
    manager_.reportInstallStartEvent("r", "a", std::nullopt, std::nullopt);
    EXPECT_EQ(manager_.getEventStatistics(), "上报统计 - 总计: 1, 成功: 1, 重复: 0, 去重率: 0.00%");
}

// Uses process-wide objects that keep their state after this test, so the request id "shared-r" is
// its own. Initializing the shared manager is enough to bring the shared system to running.
TEST(EventReportManagerSharedTest, TheSharedManagerReportsThroughTheSharedSystem) {
    EXPECT_EQ(&EventReportManager::shared(), &EventReportManager::getInstance());
    EventReportManager::shared().initialize();
    EXPECT_EQ(CentralizedReportSystem::shared()->getSystemStatus(), ReportSystemStatus::running);
    EXPECT_TRUE(EventReportManager::shared().reportDownloadCompleteEvent("shared-r", "a", "t", std::nullopt));
}

}  // namespace
}  // namespace qor
