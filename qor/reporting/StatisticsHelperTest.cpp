/*
 * Drives the static reporting facade and checks what it hands to a report service: the event, the
 * URL group, the context, the macro context and the timeout. Most tests go through a fixture whose
 * recording service lets them read back the calls, so a submission refused by a gate shows up as a
 * call count that does not grow. The facade's report keys and stored touch are process-wide, so
 * they are emptied around the tests that use them. The last test swaps the recording service for
 * the real report service and follows one deep link to an embedded server.
 */
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/StatisticsHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qor/platform/http/HttpSession.h"
#include "qor/reporting/DefaultMacroReplaceService.h"
#include "qor/reporting/DefaultReportService.h"
#include "qor/reporting/QORTrackingURLResolver.h"
#include "qor/reporting/ReportService.h"
#include "qor/response/AdResponse.h"
#include "testing/EmbeddedAdService.h"
#include "testing/JsonValuePrinter.h"
#include "testing/ManualClockAt.h"
#include "testing/RecordingHTTPClient.h"
#include "testing/RecordingReportService.h"

namespace qor {
namespace {

using platform::JsonArray;
using platform::JsonObject;
using E = QORTrackingEvent;
using H = StatisticsHelper;
using URLs = std::vector<std::string>;

using testkit::RecordingReportService;

// Fixed values, so that a test can compare the context that reached the service with the one it
// passed in, by plain equality.
QORTrackingContext nativeTrackingContext() {
    QORTrackingContext context;
    context.requestId = "req-1";
    context.traceId = "trace-1";
    context.placementId = "ms-1";
    context.adType = "native";
    return context;
}

// The facade has no instance to throw away after a test, so the fixture empties its static state
// on both sides. The recording service and the context are ordinary members and are new for each
// test.
class StatisticsHelperTest : public ::testing::Test {
protected:
    RecordingReportService service_;
    QORTrackingContext context_ = nativeTrackingContext();

    // Both calls are needed, as a reset of the report keys leaves the touch in place. A touch left
    // over from elsewhere would fill in the macro context of submissions that expect none.
    void SetUp() override {
        H::resetReport();
        H::setTouchInfo(nullptr);
    }
    // Tests outside this fixture run in the same process and would otherwise inherit the recorded
    // ad ids and the touch.
    void TearDown() override {
        H::resetReport();
        H::setTouchInfo(nullptr);
    }

    // Passes no macro context; unless a test stores a touch, the service therefore gets none
    // either.
    ReportBatchResult general(const JsonObject& data) {
        return H::submitGeneralAction(service_, data, context_, std::nullopt, std::nullopt);
    }
    // Goes through the once-per-ad gate, so a second call with the same ad id returns the empty
    // result until the key is forgotten.
    ReportBatchResult deepLink(const JsonObject& data) {
        return H::submitDeepLinkAction(service_, data, context_, std::nullopt, std::nullopt);
    }
};

TEST_F(StatisticsHelperTest, GeneralActionDetectsTheFirstNonEmptyListInTableOrder) {
    struct Case {
        const char* name;
        JsonObject data;
        // Without an event the data must lead to no call at all and to the empty result.
        std::optional<QORTrackingEvent> event;
        URLs urls;
    };
    const std::vector<Case> cases = {
        {"show before click",
         {{"clickMurls", JsonArray{"https://c"}}, {"showMurls", JsonArray{"https://s"}}},
         E::show,
         {"https://s"}},
        {"a blank-only list does not count",
         {{"showMurls", JsonArray{"  "}}, {"clickMurls", JsonArray{"https://c"}}},
         E::click,
         {"https://c"}},
        {"close", {{"closeMurls", "https://x"}}, E::close, {"https://x"}},
        {"video start", {{"videoStartMurls", "https://x"}}, E::playStart, {"https://x"}},
        {"video end", {{"videoEndMurls", "https://x"}}, E::playComplete, {"https://x"}},
        {"video skip", {{"videoSkipMurls", "https://x"}}, E::playSkip, {"https://x"}},
        {"video close", {{"videoCloseMurls", "https://x"}}, E::playClose, {"https://x"}},
        {"download start", {{"dstartMurls", "https://x"}}, E::download, {"https://x"}},
        {"download end", {{"dendMurls", "https://x"}}, E::downloaded, {"https://x"}},
        {"install", {{"installMurls", "https://x"}}, E::install, {"https://x"}},
        {"open app before deep links",
         {{"deeplinkSucc", "https://d"}, {"openAppMurls", "https://o"}},
         E::open,
         {"https://o"}},
        {"deep-link success", {{"deeplinkSucc", "https://d"}}, E::deepSuccess, {"https://d"}},
        {"deep-link failure", {{"us", "ad-f"}, {"deeplinkFail", "https://d"}}, E::deepFail, {"https://d"}},
        {"only the first url of the fallback",
         {{"inendMurls", JsonArray{"https://i"}}, {"url", JsonArray{" https://u1 ", "https://u2"}}},
         E::show,
         {"https://u1"}},
        {"win and loss are not detected", {{"winUrls", "https://w"}, {"lossUrls", "https://l"}}, std::nullopt, {}},
        {"nothing at all", {}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        // Cases without an id share the empty one, so a deep-link key recorded by one case could
        // silence another. The reset keeps the cases independent of their order.
        H::resetReport();
        // The service collects calls over the whole loop, so each case is judged by the growth of
        // the count.
        const std::size_t before = service_.calls().size();
        const ReportBatchResult result = general(c.data);
        if (!c.event) {
            EXPECT_EQ(result, ReportBatchResult::empty()) << c.name;
            EXPECT_EQ(service_.calls().size(), before) << c.name;
            continue;
        }
        // Stops the test when no call was made, because last() would then describe an earlier case
        // or nothing.
        ASSERT_EQ(service_.calls().size(), before + 1) << c.name;
        EXPECT_EQ(service_.last().event, *c.event) << c.name;
        EXPECT_EQ(service_.last().group.urls(*c.event), c.urls) << c.name;
        EXPECT_EQ(result.total, static_cast<std::int64_t>(c.urls.size())) << c.name;
    }
    // The fallback group holds nothing but that one URL.
    H::resetReport();
    general({{"url", JsonArray{"https://u1", "https://u2"}}});
    // Counts over the whole group, which the loop above does not do: it looks only at the list of
    // the expected event.
    EXPECT_EQ(service_.last().group.urlsCount(), 1u);
}

TEST_F(StatisticsHelperTest, DeepLinksAreReportedOncePerAdUntilForgotten) {
    const JsonObject ad{{"us", "ad-1"}, {"deeplinkSucc", JsonArray{"https://d"}}};
    // Records the key of "ad-1" and "deeplinkSucc"; the next two submissions find it and stop
    // before the service, so the count stays at 1.
    EXPECT_EQ(deepLink(ad).total, 1);
    EXPECT_EQ(deepLink(ad), ReportBatchResult::empty());
    EXPECT_EQ(general(ad), ReportBatchResult::empty());  // detection goes through the same gate
    EXPECT_EQ(service_.calls().size(), 1u);
    // Failure has its own gate.
    EXPECT_EQ(H::submitDeepLinkFailAction(service_, ad, context_, std::nullopt, std::nullopt).status,
              ReportBatchStatus::empty);
    // The ad has no "deeplinkFail" list, so the status alone would look the same as a refusal. The
    // second call shows that the gate let it through and that the empty answer came from the
    // service.
    EXPECT_EQ(service_.calls().size(), 2u);

    H::clearExposureRecord(ad);
    EXPECT_EQ(deepLink(ad).total, 1);
    H::resetReport();
    EXPECT_EQ(deepLink(ad).total, 1);
    // One first success, one failure, one success after the clearing and one after the reset make
    // 4; the refused submissions add nothing.
    EXPECT_EQ(service_.calls().size(), 4u);
}

TEST_F(StatisticsHelperTest, AdsWithoutAnIdentityShareTheGate) {
    EXPECT_EQ(deepLink({{"deeplinkSucc", "https://first"}}).total, 1);
    // The number 7 is not a text and gives no id, so this ad falls back to the empty id as well.
    // It is refused although its URL differs, since the key holds the ad id and the URL name, not
    // the URL.
    EXPECT_EQ(deepLink({{"us", 7}, {"deeplinkSucc", "https://second"}}), ReportBatchResult::empty());
    EXPECT_TRUE(H::isEventReported({{"id", "  "}}, "deeplinkSucc"));
    // Such an ad cannot be cleared by its data; only a reset frees the gate.
    H::clearExposureRecord(JsonObject{});
    EXPECT_TRUE(H::isEventReported({}, "deeplinkSucc"));
}

TEST_F(StatisticsHelperTest, TheAdIdIsTheFirstNonBlankTextOfUsIdAndBidId) {
    // The blank "us" is passed over and " 42 " is trimmed, so the recorded id is "42".
    H::submitDeepLinkFailAction(service_, {{"us", " "}, {"id", " 42 "}, {"deeplinkFail", "https://f"}}, context_,
                                std::nullopt, std::nullopt);
    EXPECT_TRUE(H::isEventReported({{"id", "42"}}, "deeplinkFail"));
    // The numeric "us" is skipped, and "id" comes before "bidId" whatever order the data lists
    // them in.
    EXPECT_TRUE(H::isEventReported({{"us", 5}, {"bidId", "x"}, {"id", "42"}}, "deeplinkFail"));
    EXPECT_FALSE(H::isEventReported({{"id", "42"}}, "deeplinkSucc"));
    // Ids are compared whole: "42x" is another ad, though it begins with "42".
    EXPECT_FALSE(H::isEventReported({{"us", "42x"}}, "deeplinkFail"));

    // Records a key without submitting anything, and with a URL name that belongs to no event; the
    // gate accepts any name.
    H::eventReported({{"bidId", "b-1"}}, "custom");
    EXPECT_TRUE(H::isEventReported({{"bidId", "b-1"}}, "custom"));
    EXPECT_FALSE(H::recordIfFirstReport({{"bidId", "b-1"}}, "custom"));
    // Same ad, other name: each pair of ad id and URL name is a key of its own, so the "custom"
    // record does not count here.
    EXPECT_TRUE(H::recordIfFirstReport({{"bidId", "b-1"}}, "other"));
}

TEST_F(StatisticsHelperTest, ClearingOneAdKeepsAdsWhoseIdsBeginWithIt) {
    // "a_b" and "ab" both begin with "a", one going on with an underscore and one with a letter,
    // so a clearing by prefix would be caught in either form. Each id gets two keys, one for
    // success and one for failure.
    for (const char* id : {"a", "a_b", "ab"}) {
        deepLink({{"us", id}, {"deeplinkSucc", "https://d"}});
        H::submitDeepLinkFailAction(service_, {{"us", id}, {"deeplinkFail", "https://f"}}, context_, std::nullopt,
                                    std::nullopt);
    }
    // Trimmed to "a" before the comparison, and it removes both keys of that ad.
    H::clearExposureRecord(" a ");
    EXPECT_FALSE(H::isEventReported({{"us", "a"}}, "deeplinkSucc"));
    EXPECT_FALSE(H::isEventReported({{"us", "a"}}, "deeplinkFail"));
    for (const char* id : {"a_b", "ab"}) {
        EXPECT_TRUE(H::isEventReported({{"us", id}}, "deeplinkSucc")) << id;
        EXPECT_TRUE(H::isEventReported({{"us", id}}, "deeplinkFail")) << id;
    }
    // A missing or blank id clears nothing; in particular it does not mean all ads.
    H::clearExposureRecord(std::nullopt);
    H::clearExposureRecord("  ");
    EXPECT_TRUE(H::isEventReported({{"us", "ab"}}, "deeplinkSucc"));
}

TEST_F(StatisticsHelperTest, ListsAreReadFromTextsAndTrimmed) {
    struct Case {
        const char* name;
        platform::JsonValue value;
        URLs urls;
    };
    // A single text counts as a list of one. Numbers, null and objects give nothing, even when an
    // object holds a URL inside, and a mixed list keeps its usable texts in their order.
    for (const Case& c : {
             Case{"a single text", " https://s \n", {"https://s"}},
             Case{"a number", 12, {}},
             Case{"an object", JsonObject{{"u", "https://s"}}, {}},
             Case{"a mixed list", JsonArray{"https://a", 3, nullptr, " ", "https://b "}, {"https://a", "https://b"}},
             Case{"null", nullptr, {}},
         }) {
        EXPECT_EQ(H::trackingGroup({{"showMurls", c.value}}).showTrackingUrls, c.urls) << c.name;
    }
}

TEST_F(StatisticsHelperTest, TrackingGroupKeys) {
    using List = URLs QORTrackingURLGroup::*;
    // Pairs each key with a pointer to the member it must fill, so that the same table writes the
    // data and reads the result. A new key in the mapping needs a row here.
    const std::vector<std::pair<const char*, List>> keys = {
        {"showMurls", &QORTrackingURLGroup::showTrackingUrls},
        {"clickMurls", &QORTrackingURLGroup::clickTrackingUrls},
        {"closeMurls", &QORTrackingURLGroup::closeTrackingUrls},
        {"videoStartMurls", &QORTrackingURLGroup::videoStartTrackingUrls},
        {"videoEndMurls", &QORTrackingURLGroup::videoCompleteTrackingUrls},
        {"videoSkipMurls", &QORTrackingURLGroup::videoSkipTrackingUrls},
        {"videoCloseMurls", &QORTrackingURLGroup::videoCloseTrackingUrls},
        {"deeplinkSucc", &QORTrackingURLGroup::deepSuccessTrackingUrls},
        {"deeplinkFail", &QORTrackingURLGroup::deepFailTrackingUrls},
        {"openAppMurls", &QORTrackingURLGroup::openTrackingUrls},
        {"dstartMurls", &QORTrackingURLGroup::downloadTrackingUrls},
        {"dendMurls", &QORTrackingURLGroup::downloadedTrackingUrls},
        {"installMurls", &QORTrackingURLGroup::installTrackingUrls},
        {"inendMurls", &QORTrackingURLGroup::installedTrackingUrls},
        {"winUrls", &QORTrackingURLGroup::winTrackingUrls},
        {"lossUrls", &QORTrackingURLGroup::lossTrackingUrls},
    };
    JsonObject all;
    for (const auto& [key, list] : keys) all.set(key, JsonArray{std::string("https://") + key});
    all.set("videoFirstQuartileMurls", "https://q");
    const QORTrackingURLGroup group = H::trackingGroup(all);
    for (const auto& [key, list] : keys) EXPECT_EQ(group.*list, URLs{std::string("https://") + key}) << key;
    // The quartile key set above must not be read; had it been, the count would be one higher than
    // the number of keys.
    EXPECT_EQ(group.urlsCount(), keys.size());
}

TEST_F(StatisticsHelperTest, EverySubmitNamesItsEventAndPassesContextAndTimeoutOn) {
    // Has lists for show and click only. The other events are submitted all the same, since these
    // operations leave it to the service to deal with an empty list.
    const JsonObject ad{{"us", "ad-9"}, {"showMurls", "https://s"}, {"clickMurls", "https://c"}};
    using Submit = std::function<ReportBatchResult()>;
    const auto macro = std::optional<QORTrackingMacroContext>();
    // Mixes the forms with and without a supplier, whose value must not change the call. The deep
    // links are absent because of their gates, and install end because it takes a list instead of
    // the ad.
    const std::vector<std::pair<Submit, QORTrackingEvent>> submits = {
        {[&] { return H::submitExposureAction(service_, ad, context_, macro, 2.5); }, E::show},
        {[&] { return H::submitClickAction(service_, ad, context_, "KS", macro, 2.5); }, E::click},
        {[&] { return H::submitCloseAction(service_, ad, context_, macro, 2.5); }, E::close},
        {[&] { return H::submitVideoStartAction(service_, ad, context_, macro, 2.5); }, E::playStart},
        {[&] { return H::submitVideoEndAction(service_, ad, context_, platform::JsonValue(), macro, 2.5); },
         E::playComplete},
        {[&] { return H::submitVideoSkipAction(service_, ad, context_, macro, 2.5); }, E::playSkip},
        {[&] { return H::submitVideoCloseAction(service_, ad, context_, macro, 2.5); }, E::playClose},
        {[&] { return H::submitDownloadStartAction(service_, ad, context_, macro, 2.5); }, E::download},
        {[&] { return H::submitDownloadEndAction(service_, ad, context_, macro, 2.5); }, E::downloaded},
        {[&] { return H::submitInstallAction(service_, ad, context_, macro, 2.5); }, E::install},
        {[&] { return H::submitOpenAppAction(service_, ad, context_, macro, 2.5); }, E::open},
    };
    for (const auto& [submit, event] : submits) {
        submit();
        EXPECT_EQ(service_.last().event, event) << toString(event);
        // The whole group is handed over, not just the list of the event; the service picks that
        // list itself.
        EXPECT_EQ(service_.last().group, H::trackingGroup(ad)) << toString(event);
        EXPECT_EQ(service_.last().context, context_);
        EXPECT_EQ(service_.last().timeout, 2.5);
    }
}

TEST_F(StatisticsHelperTest, BidFormsUseTheBidsOwnGroup) {
    Bid bid;
    bid.showMurls = URLs{" https://bid/show "};
    bid.clickMurls = URLs{"https://bid/click"};
    H::submitExposureAction(service_, bid, context_, std::nullopt, std::nullopt);
    EXPECT_EQ(service_.last().event, E::show);
    // Compared with the group the bid builds, so this holds the facade to passing it on unchanged.
    EXPECT_EQ(service_.last().group, bid.trackingURLGroup());
    H::submitClickAction(service_, bid, context_, std::nullopt, 1.0);
    EXPECT_EQ(service_.last().group.clickTrackingUrls, URLs{"https://bid/click"});
}

TEST_F(StatisticsHelperTest, InstallEndSubmitsOnlyTheGivenListTrimmed) {
    H::submitInstallEndAction(service_, {"", " https://installed \t"}, context_, std::nullopt, std::nullopt);
    EXPECT_EQ(service_.last().event, E::installed);
    EXPECT_EQ(service_.last().group.installedTrackingUrls, URLs{"https://installed"});
    // The blank entry is dropped, leaving one URL in the whole group.
    EXPECT_EQ(service_.last().group.urlsCount(), 1u);
}

TEST_F(StatisticsHelperTest, TheStoredTouchStandsInForAMissingMacroContext) {
    testkit::ManualClockAt clock;
    const JsonObject ad{{"showMurls", "https://s"}};
    H::submitExposureAction(service_, ad, context_, std::nullopt, std::nullopt);
    // With neither a given context nor a stored touch, the service sees that there is none, not
    // one with blank values.
    EXPECT_EQ(service_.last().macroContext, std::nullopt);

    auto touch = std::make_shared<APITouchInfo>();
    // The fraction in 12.9 matters: the macro below must read "12", so the coordinate is cut off
    // and not rounded to 13.
    touch->recordTouchDown(12.9, -3.5, 0, 0, std::nullopt, std::nullopt, 4, 5, 1'700'000'000'000);
    touch->recordTouchUp(13.2, -3.9, 0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1'700'000'000'080);
    H::setTouchInfo(touch);
    EXPECT_EQ(H::getTouchInfo(), touch);
    H::submitExposureAction(service_, ad, context_, std::nullopt, std::nullopt);
    ASSERT_TRUE(service_.last().macroContext.has_value());
    EXPECT_EQ(*service_.last().macroContext, QORTrackingMacroContext(touch->makeMacroContext()));
    EXPECT_EQ(service_.last().macroContext->downX(), "12");
    EXPECT_EQ(service_.last().macroContext->upTimeMs(), "1700000000080");

    // A given context wins over the stored touch.
    MacroContext given = MacroContext::now();
    // Marks this context, so that it can't be mistaken for one made from the touch.
    given.clickId = "given";
    const QORTrackingMacroContext explicitContext(given);
    H::submitExposureAction(service_, ad, context_, explicitContext, std::nullopt);
    // The full comparison also rules out a mixture in which the touch fills the fields left open
    // by the given context.
    EXPECT_EQ(service_.last().macroContext, explicitContext);

    // A reset forgets report keys, not the touch.
    H::resetReport();
    EXPECT_EQ(H::getTouchInfo(), touch);
}

TEST_F(StatisticsHelperTest, ResolvedURLsUseTheContextExactlyAsGiven) {
    const JsonObject ad{{"clickMurls", JsonArray{"https://c?x=_DOWNX_&id=_CLICK_ID_"}}};
    auto touch = std::make_shared<APITouchInfo>();
    // With this touch stored, a fallback would show up as "x=7" in the resolved URL.
    touch->recordTouchDown(7, 8, 0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1);
    H::setTouchInfo(touch);
    // No touch fallback here: without a context the coordinate is removed and the click id stays.
    EXPECT_EQ(H::resolveURLs(E::click, ad, std::nullopt), URLs{"https://c?x=&id=_CLICK_ID_"});
    MacroContext given = MacroContext::now();
    given.downX = 31;
    given.clickId = "k";
    EXPECT_EQ(H::resolveURLs(E::click, ad, QORTrackingMacroContext(given)), URLs{"https://c?x=31&id=k"});
    // The ad has no show list, and the click list does not stand in for it.
    EXPECT_TRUE(H::resolveURLs(E::show, ad, std::nullopt).empty());
}

TEST_F(StatisticsHelperTest, ConcurrentFirstReportsGiveOneTrue) {
    // Incremented from all the threads, so a plain int would be a data race.
    std::atomic<int> first{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                // All 8 threads try the same 100 ids, 800 calls in total, and one call per id may
                // win. If looking up and recording were two separate steps, two threads could both
                // find an id missing and the sum would pass 100.
                if (H::recordIfFirstReport({{"us", "ad-" + std::to_string(i)}}, "deeplinkSucc")) ++first;
            }
        });
    }
    // The threads use the counter by reference, so they must have ended before it is read and goes
    // out of scope.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(first.load(), 100);
}

// The dictionary road end to end: the report service fills the stored touch's macros and fires the URL at the
// embedded service, once per ad.
TEST(StatisticsHelperServiceTest, ADeepLinkReachesTheTrackingServerOnce) {
    testkit::ManualClockAt clock;
    testkit::EmbeddedAdService server;
    ASSERT_TRUE(server.start());
    platform::HttpSession session;
    // The report service gets a lambda that refers to this variable, so it is declared first and
    // thereby outlives the service.
    std::optional<QORConfiguration> configuration = QORConfiguration();
    auto deduplicator = std::make_shared<QORTrackingDeduplicator>(600, 1000, [] { return platform::Date::now(); });
    DefaultReportService reports([&] { return configuration; }, std::make_shared<DefaultMacroReplaceService>(),
                                 std::make_shared<testkit::RecordingHTTPClient>(session),
                                 std::make_shared<QORTrackingURLResolver>(), deduplicator);
    // This test has no fixture, so it empties the record itself before using the gate.
    H::resetReport();
    auto touch = std::make_shared<APITouchInfo>();
    touch->recordTouchDown(21.7, 9, 0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1'700'000'000'000);
    H::setTouchInfo(touch);

    // The URL is padded with spaces and holds a macro, so a correct hit needs both the trimming by
    // the facade and the replacement by the report service.
    const JsonObject ad{{"us", "e2e-ad"},
                        {"deeplinkSucc", JsonArray{" " + server.trackingBaseUrl() + "/deep?x=_DOWNX_ "}}};
    const ReportBatchResult result =
        H::submitDeepLinkAction(reports, ad, nativeTrackingContext(), std::nullopt, std::nullopt);
    EXPECT_EQ(result.status, ReportBatchStatus::allSuccess);
    // Must hold before the first hit is indexed.
    ASSERT_EQ(server.trackingHits().size(), 1u);
    EXPECT_EQ(server.trackingHits()[0].path, "/track/deep");
    // The 21.7 of the stored touch arrives as 21, as no macro context was passed.
    EXPECT_EQ(server.trackingHits()[0].query, "x=21");

    // The facade's own gate refuses this one, so it comes back empty without reaching the report
    // service or its deduplicator.
    EXPECT_EQ(H::submitDeepLinkAction(reports, ad, nativeTrackingContext(), std::nullopt, std::nullopt),
              ReportBatchResult::empty());
    EXPECT_EQ(server.trackingHits().size(), 1u);
    H::resetReport();
    H::setTouchInfo(nullptr);
}

}  // namespace
}  // namespace qor
