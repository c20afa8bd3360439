/*
 * Exercises the decision engine, the placement matcher and the request builder. The fixture gives
 * each test its own frequency controller and a manual clock, so counts and time start afresh and
 * move only when a test moves them. Strategies are either put together in memory by the helpers or
 * decoded from JSON, which also brings in the flat placement keys and the raw values behind the
 * unit summary. The tests then compare decisions, refusals, traces and later loads, and the last
 * two call the request builder directly without the fixture.
 */
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORStrategyDecisionEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "qor/platform/runtime/Clock.h"
#include "qor/strategy/QORAdRequestPolicyBuilder.h"
#include "qor/strategy/QORPlacementStrategyMatcher.h"

namespace qor {
namespace {

using platform::Date;
using platform::JsonValue;

// Both fields are optional so that a test can tell an unset channel from one with another value.
QORStrategySupplier supplier(std::string id, std::optional<std::string> channel,
                             std::optional<std::string> sourceType = std::nullopt) {
    QORStrategySupplier s;
    s.supplierId = std::move(id);
    s.channelCode = std::move(channel);
    s.sourceType = std::move(sourceType);
    return s;
}

// The default list holds one "api" supplier, so tests about other matters get past supplier
// selection. Pass {} for a placement without suppliers.
QORPlacementStrategy placement(std::string id, std::optional<QORAdType> type,
                               std::vector<QORStrategySupplier> suppliers = {supplier("api-1", "api")}) {
    QORPlacementStrategy p;
    p.mediaSiteId = std::move(id);
    p.adType = type;
    p.suppliers = std::move(suppliers);
    return p;
}

// Sets no global record, so only placement values, the request and the configuration can show up
// in the merged policies.
QORStrategyData strategyWith(std::vector<QORPlacementStrategy> placements) {
    QORStrategyData data;
    data.version = "v1";
    data.placements = std::move(placements);
    return data;
}

// Neither result is checked before it is dereferenced, so the text must both parse and decode.
QORStrategyData decodeDocument(const std::string& json) { return *QORStrategyData::decode(*JsonValue::parse(json)); }

// GoogleTest creates a new instance for each test, so changes to request_, config_ or the clock do
// not carry over to the next one.
class DecisionEngineTest : public ::testing::Test {
protected:
    DecisionEngineTest() {
        context_.module = QORErrorModule::sdk;
        context_.operation = "loadAd";
        // The refusal test expects both ids back in the error's context.
        context_.traceId = "trace-1";
        context_.requestId = "req-1";
        context_.startTime = clock_->now();
        request_.mediaSiteId = "m1";
        request_.adType = 1;
    }

    // Passes no fetch or expiry time, which lets the document's own fetch time show through; a
    // test of the explicit times has to call engine_ directly.
    Result<QORAdLoadDecision> resolve(const QORStrategyData* strategy,
                                      QORStrategySource source = QORStrategySource::remote,
                                      QORAdType type = QORAdType::native) {
        return engine_.resolve(context_, request_, type, strategy, source, std::nullopt, std::nullopt, config_);
    }

    // Members are initialized in this order: clock_ must exist before scopedClock_ takes it, and
    // frequency_ before engine_ receives it.
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    // Makes the current time that the engine reads follow clock_, so advancing the clock moves the
    // frequency window without waiting.
    platform::ScopedClock scopedClock_{clock_};
    // A private controller rather than the shared one, so requests counted by other tests cannot
    // limit these. Tests also query it directly to see what was recorded.
    std::shared_ptr<QORFrequencyController> frequency_ = std::make_shared<QORFrequencyController>();
    QORStrategyDecisionEngine engine_{frequency_};
    QORRequestContext context_;
    AdLoadRequest request_;
    QORConfiguration config_;
};

TEST_F(DecisionEngineTest, ChoosesTheFirstApiSupplierInListOrder) {
    // B has no channel and qualifies through its source type alone. C qualifies too but comes
    // later, so the case covers both the rule and the order.
    const auto strategy = strategyWith({placement(
        "m1", QORAdType::native, {supplier("A", "sdk"), supplier("B", std::nullopt, "api"), supplier("C", "api")})});
    const auto decision = resolve(&strategy);
    ASSERT_TRUE(decision.has_value()) << decision.error().debugDescription;
    ASSERT_TRUE(decision->selectedSupplier.has_value());
    EXPECT_EQ(decision->selectedSupplier->supplierId, "B");
    // The ignored list keeps the document's order and includes A, which stands before the chosen
    // supplier.
    ASSERT_EQ(decision->ignoredSuppliers.size(), 2U);
    EXPECT_EQ(decision->ignoredSuppliers[0].supplier.supplierId, "A");
    EXPECT_EQ(decision->ignoredSuppliers[0].reason, "unsupported_iOS_sdk_supplier");
    EXPECT_EQ(decision->ignoredSuppliers[1].supplier.supplierId, "C");
    EXPECT_EQ(decision->ignoredSuppliers[1].reason, "not_selected");
    EXPECT_EQ(decision->decisionReason, "placement_policy_matched");
    EXPECT_EQ(decision->strategyVersion, "v1");
    EXPECT_EQ(decision->strategySource, QORStrategySource::remote);
}

// With a null strategy each merged value must come from the request, the configuration or a fixed
// default, so the inputs are given recognizable values.
TEST_F(DecisionEngineTest, LocalDefaultDecision) {
    request_.tagId = "tag";
    request_.bidfloor = 120;
    request_.dplink = 1;
    // Expected twice below: as the request timeout and as the fallback default timeout.
    config_.requestTimeout = 4.5;
    config_.videoPlaybackDefaults.initialMuted = false;
    config_.bannerRefreshDefaults.interval = 45;
    const auto decision = resolve(nullptr, QORStrategySource::localDefault, QORAdType::native);
    ASSERT_TRUE(decision.has_value());

    // The whole record is compared, so a field that is filled unexpectedly fails the test as well.
    // Fields not assigned here, such as the selected supplier or the display refresh interval,
    // must stay unset.
    QORAdLoadDecision expected;
    expected.displayStyle = QORSDKDisplayStyle::defaultStyle;
    expected.requestContext = context_;
    expected.mediaSiteId = "m1";
    expected.tagId = "tag";
    expected.adType = QORAdType::native;
    // The whole-number floor 120 arrives as 120.0 and the nonzero dplink as true.
    expected.requestPolicy = {
        .requestTimeoutSeconds = 4.5, .adType = QORAdType::native, .bidfloor = 120.0, .supportDeeplink = true};
    expected.displayPolicy = {
        .exposureRatio = 0.5, .exposureDurationMs = 1000, .autoPlay = true, .muted = false, .resumeWhenVisible = true};
    expected.reportPolicy = {.enableExposure = true,
                             .enableClick = true,
                             .enableClose = true,
                             .enableVideoEvents = true,
                             .enableReward = true,
                             .enableWinLoss = true};
    expected.fallbackPolicy = {.allowLocalDefault = true,
                               .defaultRequestTimeoutSeconds = 4.5,
                               .defaultExposureRatio = 0.5,
                               .defaultExposureDurationMs = 1000,
                               .defaultBannerRefreshIntervalSeconds = 45.0};
    expected.strategySource = QORStrategySource::localDefault;
    expected.decisionReason = "local_default_unknown_local_default_rule";
    // Written in another order than the engine's; the comparison goes by key, so that makes no
    // difference.
    expected.policyResolutionTrace = {{"requestTimeoutSeconds", "config/local"},
                                      {"size", "request"},
                                      {"bidfloor", "request"},
                                      {"adType", "apiContext"},
                                      {"reportPolicy", "localDefault"},
                                      {"frequencyPolicy", "none"},
                                      {"fallbackPolicy", "config/local"}};
    EXPECT_EQ(*decision, expected);

    // Only the floor changes, so the trace differs from the previous one in a single level and a
    // reused trace would show up here.
    request_.bidfloor.reset();
    const auto withoutFloor = resolve(nullptr, QORStrategySource::localDefault, QORAdType::native);
    ASSERT_TRUE(withoutFloor.has_value());
    EXPECT_EQ(withoutFloor->policyResolutionTrace.at("bidfloor"), "none");
    EXPECT_EQ(withoutFloor->requestPolicy.bidfloor, std::nullopt);

    // Guards the equality operator that the comparison above relies on: a difference in display
    // style alone must count.
    QORAdLoadDecision restyled = *decision;
    restyled.displayStyle = QORSDKDisplayStyle::threeImage;
    EXPECT_NE(restyled, *decision);
}

// One refused load and what the refusal must say.
struct RefusalCase {
    // Printed when an expectation fails, to tell which row it was.
    std::string name;
    QORStrategyData strategy;
    QORAdType requested;
    QORErrorCode code;
    std::string user;
    std::string debug;
};

// Decisions that explain themselves alike may share their trace; each must still read its own levels, in any order
// of loads, and a change to one decision's trace reaches no other.
TEST_F(DecisionEngineTest, EachDecisionReadsItsOwnTraceWhateverCameBefore) {
    // A strategy with a global record and no placements, so the timeout level reads "global"
    // instead of "config/local".
    QORStrategyData global;
    global.global.emplace();
    global.global->requestPolicy = QORRequestPolicy{.requestTimeoutSeconds = 3.0};
    // Strategy and floor are the two inputs that vary. Together they give four different traces,
    // as many as the engine's cache has slots.
    struct Case {
        const QORStrategyData* strategy;
        std::optional<std::int64_t> bidfloor;
        const char* bidfloorLevel;
        const char* timeoutLevel;
    };
    // Rows 0, 3 and 7 have the same inputs, as do 1 and 5, and 2 and 6, with other rows in
    // between. Repeats can thus be answered from the cache, and each must still read its own
    // levels.
    const std::vector<Case> cases = {
        {nullptr, 100, "request", "config/local"}, {nullptr, std::nullopt, "none", "config/local"},
        {&global, 100, "request", "global"},       {nullptr, 100, "request", "config/local"},
        {&global, std::nullopt, "none", "global"}, {nullptr, std::nullopt, "none", "config/local"},
        {&global, 100, "request", "global"},       {nullptr, 100, "request", "config/local"},
    };
    // All decisions are kept until the end, so those that share a trace are alive together when
    // one of them is changed.
    std::vector<QORAdLoadDecision> decisions;
    for (const Case& c : cases) {
        request_.bidfloor = c.bidfloor;
        // The source matters for the expected texts: with another source an unset timeout reads
        // "config" rather than "config/local".
        auto decision = resolve(c.strategy, QORStrategySource::localDefault);
        ASSERT_TRUE(decision.has_value());
        decisions.push_back(std::move(*decision));
    }
    // Rows 3 and 7 may share this trace, so the write has to land in a copy private to this
    // decision.
    decisions[0].policyResolutionTrace["bidfloor"] = "changed";
    EXPECT_EQ(decisions[0].policyResolutionTrace.at("bidfloor"), "changed");
    // Starts at 1 because row 0 was just changed on purpose.
    for (std::size_t i = 1; i < cases.size(); ++i) {
        const auto& trace = decisions[i].policyResolutionTrace;
        EXPECT_EQ(trace.size(), 7u) << i;
        EXPECT_EQ(trace.at("bidfloor"), cases[i].bidfloorLevel) << i;
        EXPECT_EQ(trace.at("requestTimeoutSeconds"), cases[i].timeoutLevel) << i;
        EXPECT_EQ(trace.at("adType"), "apiContext") << i;
    }
}
TEST_F(DecisionEngineTest, RefusalsCarryTheirCodeTextAndContext) {
    // Needs a variable of its own, since the helper leaves `enabled` unset and unset counts as on.
    auto disabled = placement("m1", QORAdType::native);
    disabled.enabled = false;
    // Each row gets past the checks that come before its own. In the mismatch row the id matches,
    // so the matcher answers the banner placement and the type check refuses it; the two supplier
    // rows differ only in the debug text for an empty list and for a list without an api entry.
    const std::vector<RefusalCase> cases = {
        {"not found", strategyWith({placement("other", QORAdType::native)}), QORAdType::native,
         QORErrorCode::strategyPlacementNotFound, "策略广告位未命中",
         "strategy placement not found mediaSiteId=m1 adType=native"},
        {"disabled", strategyWith({disabled}), QORAdType::native, QORErrorCode::strategyPlacementDisabled,
         "策略广告位已关闭", "strategy placement disabled mediaSiteId=m1"},
        {"type mismatch", strategyWith({placement("m1", QORAdType::banner)}), QORAdType::splash,
         QORErrorCode::strategyDecisionFailed, "策略决策失败",
         "strategy adType mismatch expected=splash actual=banner"},
        {"no supplier", strategyWith({placement("m1", QORAdType::native, {})}), QORAdType::native,
         QORErrorCode::strategyNoSupportedSupplier, "策略无可用广告源", "strategy mapping is empty mediaSiteId=m1"},
        {"no api supplier", strategyWith({placement("m1", QORAdType::native, {supplier("A", "sdk")})}),
         QORAdType::native, QORErrorCode::strategyNoSupportedSupplier, "策略无可用广告源",
         "strategy has no iOS supported api supplier mediaSiteId=m1"},
    };
    for (const RefusalCase& c : cases) {
        // A remote source, because a local default load skips both the not-found check and the
        // supplier check.
        const auto decision = resolve(&c.strategy, QORStrategySource::remote, c.requested);
        ASSERT_FALSE(decision.has_value()) << c.name;
        const QORError& error = decision.error();
        EXPECT_EQ(error.code, c.code) << c.name;
        EXPECT_EQ(error.userDescription, c.user) << c.name;
        EXPECT_EQ(error.debugDescription, c.debug) << c.name;
        EXPECT_EQ(error.context.module, QORErrorModule::strategy);
        EXPECT_EQ(error.context.operation, "strategyDecision");
        EXPECT_EQ(error.context.requestId, "req-1");
        EXPECT_EQ(error.context.traceId, "trace-1");
        EXPECT_EQ(error.context.statusCode, std::nullopt);
        EXPECT_EQ(error.errorDomain, QORErrorDomain::sdk);
        EXPECT_EQ(error.errorLevel, QORErrorLevel::error);
        EXPECT_EQ(error.errorStage, QORErrorStage::strategyDecisionFailed);
    }
    // None of those refusals counted as a request: a limit of one still lets the next load through.
    QORFrequencyPolicy one;
    one.maxRequestPerMinute = 1;
    // Asked under "m1", the id that the refused loads used; a single one of them being counted
    // would already make this limited.
    EXPECT_FALSE(frequency_->checkAndRecordRequest("m1", one, clock_->now()).limited);
}

TEST_F(DecisionEngineTest, ThirdRequestWithinAMinuteIsFrequencyLimited) {
    // The loads happen at 0, 10, 20 and 60 seconds against a limit of two a minute.
    auto limited = placement("m1", QORAdType::native);
    QORFrequencyPolicy policy;
    policy.maxRequestPerMinute = 2;
    limited.frequencyPolicy = policy;
    const auto strategy = strategyWith({limited});
    EXPECT_TRUE(resolve(&strategy).has_value());
    clock_->advance(10);
    EXPECT_TRUE(resolve(&strategy).has_value());
    clock_->advance(10);
    // The loads at 0 and 10 seconds are both still inside the minute, so this one is refused, and
    // the debug text names the limit that was hit.
    const auto third = resolve(&strategy);
    ASSERT_FALSE(third.has_value());
    EXPECT_EQ(third.error().code, QORErrorCode::strategyFrequencyLimited);
    EXPECT_EQ(third.error().userDescription, "策略频控命中");
    EXPECT_EQ(third.error().debugDescription, "strategy frequency limited reason=maxRequestPerMinute mediaSiteId=m1");
    // At 60 seconds the first load has left the window and only the one at 10 remains. The refused
    // load at 20 cannot have been counted, or two would remain and this one would be refused too.
    clock_->advance(40);
    EXPECT_TRUE(resolve(&strategy).has_value());
}

// Copies of a decision share its placement, supplier and frequency records: a write to one copy must reach
// neither the other copies, nor the strategy it was resolved from, nor the next load's decision.
TEST_F(DecisionEngineTest, WritingOneDecisionsSharedRecordsLeavesOthersAlone) {
    auto limited = placement("m1", QORAdType::native);
    // A limit on shows, not on requests: the loop below loads the same placement again after each
    // write and must not be refused, yet the decision needs a frequency record to share.
    limited.frequencyPolicy = QORFrequencyPolicy{.maxShowPerSession = 2};
    const auto strategy = strategyWith({limited});
    const auto resolved = resolve(&strategy);
    ASSERT_TRUE(resolved.has_value()) << resolved.error().debugDescription;
    // A copy of the resolved decision, so that a write to a further copy has two earlier holders
    // it could wrongly reach.
    const QORAdLoadDecision original = *resolved;
    // The loop dereferences all three records, so it stops here if one is missing.
    ASSERT_TRUE(original.placementStrategy && original.selectedSupplier && original.frequencyPolicy);

    // Each entry changes one shared record through mutate(). The placement is written twice, once
    // in a plain field and once in its nested supplier list, since a shallow copy could protect
    // the first and still leak the second.
    const struct {
        const char* what;
        void (*write)(QORAdLoadDecision&);
    } writes[] = {
        {"placement", [](QORAdLoadDecision& d) { d.placementStrategy.mutate()->enabled = false; }},
        {"placement's suppliers", [](QORAdLoadDecision& d) { d.placementStrategy.mutate()->suppliers.clear(); }},
        {"supplier", [](QORAdLoadDecision& d) { d.selectedSupplier.mutate()->supplierId = "changed"; }},
        {"frequency", [](QORAdLoadDecision& d) { d.frequencyPolicy.mutate()->maxShowPerSession = 9; }},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.what);
        // A new copy for each write, so every entry starts from unchanged records.
        QORAdLoadDecision copy = original;
        write.write(copy);
        // The write has to be visible in the copy itself; without this the checks below would pass
        // even if nothing had been written.
        EXPECT_FALSE(copy == original);
        EXPECT_TRUE(*resolved == original);
        EXPECT_EQ(original.placementStrategy->enabled, std::nullopt);
        EXPECT_EQ(original.placementStrategy->suppliers.size(), 1U);
        EXPECT_EQ(original.selectedSupplier->supplierId, "api-1");
        EXPECT_EQ(original.frequencyPolicy->maxShowPerSession, 2);
        // `limited` was copied into the strategy before the first load, so it still shows what the
        // placement looked like then.
        EXPECT_TRUE(strategy.placements[0] == limited);

        // Loads again after the write, to show that a later decision starts from the strategy's
        // values and not from a record changed through an earlier decision.
        const auto next = resolve(&strategy);
        ASSERT_TRUE(next.has_value());
        EXPECT_TRUE(next->placementStrategy == limited);
        EXPECT_EQ(next->selectedSupplier->supplierId, "api-1");
        EXPECT_EQ(next->frequencyPolicy->maxShowPerSession, 2);
    }
}

TEST_F(DecisionEngineTest, MatchingByExactIdAndType) {
    // Two placements share the id and differ in type, with the one asked for in second place, so
    // taking the first id match would fail.
    const auto strategy = strategyWith({placement("m1", QORAdType::banner), placement("m1", QORAdType::native)});
    // Compares addresses: the matcher answers a pointer into the strategy's own list, so the
    // strategy has to outlive the result.
    EXPECT_EQ(QORPlacementStrategyMatcher::match("m1", QORAdType::native, &strategy), &strategy.placements[1]);
    // When no type fits, the first placement with the id is answered. Refusing that mismatch is
    // left to the engine.
    EXPECT_EQ(QORPlacementStrategyMatcher::match("m1", QORAdType::splash, &strategy), &strategy.placements[0]);
    // Ids are compared exactly: neither a change of case here nor the leading space in the next
    // line is forgiven.
    EXPECT_EQ(QORPlacementStrategyMatcher::match("M1", QORAdType::native, &strategy), nullptr);
    EXPECT_EQ(QORPlacementStrategyMatcher::match(" m1", QORAdType::native, &strategy), nullptr);
    EXPECT_EQ(QORPlacementStrategyMatcher::match("m1", QORAdType::native, nullptr), nullptr);

    // The engine's type check lets a custom placement serve any requested type, and the untyped
    // one below as well.
    const auto custom = strategyWith({placement("m1", QORAdType::custom)});
    EXPECT_TRUE(resolve(&custom, QORStrategySource::remote, QORAdType::splash).has_value());
    const auto untyped = strategyWith({placement("m1", std::nullopt)});
    EXPECT_TRUE(resolve(&untyped, QORStrategySource::remote, QORAdType::splash).has_value());
}

TEST_F(DecisionEngineTest, GlobalPoliciesApplyWithoutAPlacement) {
    // The placement list is present but empty, so the failed match is not refused even though the
    // source is a cached document.
    const auto document = decodeDocument(R"({"placements": [], "global": {
        "requestPolicy": {"requestTimeoutSeconds": 7}, "reportPolicy": {"enableClick": false},
        "frequencyPolicy": {"maxShowPerSession": 2}, "fallbackPolicy": {"defaultExposureRatio": 0.8}}})");
    const auto decision = resolve(&document, QORStrategySource::diskCache);
    ASSERT_TRUE(decision.has_value());
    EXPECT_EQ(decision->decisionReason, "global_fallback");
    EXPECT_EQ(decision->placementStrategy, std::nullopt);
    EXPECT_EQ(decision->requestPolicy.requestTimeoutSeconds, 7.0);
    EXPECT_EQ(decision->reportPolicy.enableClick, false);
    // Not set in the global report record, so it takes the default true, while the explicit false
    // for clicks is kept.
    EXPECT_EQ(decision->reportPolicy.enableClose, true);
    // No display policy exists here; the value comes from the global fallback record's default
    // instead of the fixed 0.5.
    EXPECT_EQ(decision->displayPolicy.exposureRatio, 0.8);
    ASSERT_TRUE(decision->frequencyPolicy.has_value());
    EXPECT_EQ(decision->frequencyPolicy->maxShowPerSession, 2);
    EXPECT_EQ(decision->policyResolutionTrace.at("requestTimeoutSeconds"), "global");
    EXPECT_EQ(decision->policyResolutionTrace.at("reportPolicy"), "global");
    EXPECT_EQ(decision->policyResolutionTrace.at("frequencyPolicy"), "global");
    EXPECT_EQ(decision->policyResolutionTrace.at("fallbackPolicy"), "global");

    // A strategy with neither placements nor global policies: the fallback reason.
    const auto bare = strategyWith({});
    EXPECT_EQ(resolve(&bare)->decisionReason, "strategy_fallback_used");
}

TEST_F(DecisionEngineTest, LocalDefaultSourceMatchesButChoosesNoSupplier) {
    // The flat "timeout" is in milliseconds and has to reach the request policy as 2.0 seconds.
    const auto document = decodeDocument(R"({"global": {}, "placements": [
        {"mediaSiteId": "m1", "adType": 1, "timeout": 2000, "mapping": [{"channelCode": "api"}]}]})");
    const auto matched = resolve(&document, QORStrategySource::localDefault);
    ASSERT_TRUE(matched.has_value());
    EXPECT_EQ(matched->decisionReason, "placement_policy_matched");
    // The matched placement does list an api supplier; it is passed over because of the source,
    // and for the same reason is not reported as ignored.
    EXPECT_EQ(matched->selectedSupplier, std::nullopt);
    EXPECT_TRUE(matched->ignoredSuppliers.empty());
    EXPECT_EQ(matched->requestPolicy.requestTimeoutSeconds, 2.0);

    // With a remote source this id would be refused as not found, since the document lists
    // placements. The global record is empty, but its presence alone is enough for
    // "global_fallback".
    request_.mediaSiteId = "elsewhere";
    const auto unmatched = resolve(&document, QORStrategySource::localDefault);
    ASSERT_TRUE(unmatched.has_value());
    EXPECT_EQ(unmatched->decisionReason, "global_fallback");
}

TEST_F(DecisionEngineTest, MergesPlacementOverGlobalAndExplainsUnits) {
    // Sets flat placement keys against nested global records, and covers each unit rule: a
    // lifetime in minutes, a timeout given as a string in milliseconds and an exposure time in
    // seconds. The channel is in upper case and still has to arrive as an api supplier, or the
    // load would be refused.
    const auto document = decodeDocument(R"({"version": "v2", "ct": 5, "fetchedAt": 100,
        "global": {"requestPolicy": {"bidfloor": 3, "adType": "banner"},
                   "displayPolicy": {"closeEnabled": true, "exposureRatio": 0.9},
                   "fallbackPolicy": {"defaultBannerRefreshIntervalSeconds": 60}},
        "placements": [{"mediaSiteId": "m1", "adType": "feed", "ss": 4, "timeOut": "2500", "exposureTime": 3,
                        "w": 300, "h": 250, "displayStyle": " THREE_IMAGE ",
                        "mapping": [{"channelCode": "API", "upstreamId": 1}]}]})");
    const auto decision = resolve(&document);
    ASSERT_TRUE(decision.has_value()) << decision.error().debugDescription;
    EXPECT_EQ(decision->requestPolicy.requestTimeoutSeconds, 2.5);
    EXPECT_EQ(decision->requestPolicy.size, QORAdSize(300, 250));
    // The placement sets no floor, so the global one applies; the size above comes from the
    // placement's "w" and "h".
    EXPECT_EQ(decision->requestPolicy.bidfloor, 3.0);
    // The global record says banner, but the type from the placement's "feed" outranks it.
    EXPECT_EQ(decision->requestPolicy.adType, QORAdType::native);
    // An exposure time of 3 is below 100 and is therefore read as seconds, giving 3000 ms.
    EXPECT_EQ(decision->displayPolicy.exposureDurationMs, 3000);
    // The flat display policy sets no ratio, so the global one applies. The display defaults come from the
    // placement's own (flat) fallback record as a whole, while the merged fallback takes the global field.
    EXPECT_EQ(decision->displayPolicy.exposureRatio, 0.9);
    EXPECT_EQ(decision->displayPolicy.closeEnabled, true);
    EXPECT_EQ(decision->displayPolicy.refreshIntervalSeconds, std::nullopt);
    EXPECT_EQ(decision->fallbackPolicy.defaultBannerRefreshIntervalSeconds, 60.0);
    // The helper passes no fetch time, so the document's own is used.
    EXPECT_EQ(decision->fetchedAt, Date::fromReferenceSeconds(100));
    EXPECT_EQ(decision->strategyVersion, "v2");
    EXPECT_EQ(decision->displayStyle, QORSDKDisplayStyle::threeImage);
    // Two entries name neither level: no report or frequency record exists in this document, so
    // they read "localDefault" and "none".
    const std::map<std::string, std::string> trace = {{"requestTimeoutSeconds", "placement"},
                                                      {"size", "placement"},
                                                      {"bidfloor", "global"},
                                                      {"adType", "placement.requestPolicy"},
                                                      {"reportPolicy", "localDefault"},
                                                      {"frequencyPolicy", "none"},
                                                      {"fallbackPolicy", "placement"}};
    EXPECT_EQ(decision->policyResolutionTrace, trace);
    // Each text must agree with the normalized value: 5 minutes are 300 seconds and 2500 ms are
    // 2.5 seconds.
    const std::map<std::string, std::string> summary = {
        {"ttl", "raw=5.0 rawUnit=minutes normalizedSeconds=300.0"},
        {"timeout", "raw=2500.0 rawUnit=milliseconds normalizedSeconds=2.5"},
        {"exposureTime", "raw=3 rawUnit=seconds normalizedMs=3000"},
        {"ss", "raw=4 semantic=shakeSensitivity"}};
    EXPECT_EQ(decision->unitNormalizationSummary, summary);

    const auto fetched = Date::fromSecondsSince1970(5);
    const auto expires = Date::fromSecondsSince1970(6);
    // Calls the engine directly because the helper cannot pass times. The caller's fetch time must
    // win over the one in the document.
    const auto timed = engine_.resolve(context_, request_, QORAdType::native, &document, QORStrategySource::remote,
                                       fetched, expires, config_);
    EXPECT_EQ(timed->fetchedAt, fetched);
    EXPECT_EQ(timed->expiresAt, expires);
}

TEST_F(DecisionEngineTest, UnknownDisplayStyleFailsAfterTheRequestWasCounted) {
    auto styled = placement("m1", QORAdType::native);
    // Set directly, this spelling is refused, whereas " THREE_IMAGE " decoded from a document
    // resolves to threeImage in the test above. Code that fills the field without decoding must
    // therefore supply the form the resolver knows.
    styled.displayStyle = "three_image";
    const auto strategy = strategyWith({styled});
    const auto decision = resolve(&strategy);
    ASSERT_FALSE(decision.has_value());
    EXPECT_EQ(decision.error().code, QORErrorCode::configurationMissing);
    EXPECT_EQ(decision.error().debugDescription, "Unsupported SDK display style");
    QORFrequencyPolicy one;
    one.maxRequestPerMinute = 1;
    // Limited at once, because the failed load had already recorded a request under "m1". This is
    // the opposite of the refusals that come before the frequency check.
    EXPECT_TRUE(frequency_->checkAndRecordRequest("m1", one, clock_->now()).limited);

    // A splash request never takes an SDK style, whatever the text.
    request_.adType = 2;
    // Keeps the unsupported style text, so success below shows that the text is not held against a
    // splash load.
    auto splash = styled;
    splash.adType = QORAdType::splash;
    const auto splashStrategy = strategyWith({splash});
    const auto splashDecision = resolve(&splashStrategy, QORStrategySource::remote, QORAdType::splash);
    ASSERT_TRUE(splashDecision.has_value());
    EXPECT_EQ(splashDecision->displayStyle, QORSDKDisplayStyle::defaultStyle);
}

TEST(QORAdRequestPolicyBuilderTest, MakeRequestFillsWhatTheRequestLeavesOpen) {
    AdLoadRequest request;
    request.mediaSiteId = "m1";
    request.adType = 0;
    // Only whitespace, which counts as no tag: the media site id is expected in its place.
    request.tagId = " \n ";
    request.imageCount = 5;
    QORAdLoadDecision decision;
    decision.mediaSiteId = "m1";
    decision.adType = QORAdType::banner;
    decision.displayStyle = QORSDKDisplayStyle::doubleImage;
    // The fraction is cut off, not rounded: 12.9 becomes 12.
    decision.requestPolicy.bidfloor = 12.9;
    decision.requestPolicy.size = QORAdSize(320, 50);
    // An explicit false has to override the request's dplink of 1 and give 0.
    decision.requestPolicy.supportDeeplink = false;
    request.dplink = 1;

    const AdLoadRequest made = QORAdRequestPolicyBuilder::makeRequest(request, decision);
    EXPECT_EQ(made.tagId, "m1");
    EXPECT_EQ(made.adType, 3);
    EXPECT_EQ(made.bidfloor, 12);
    EXPECT_EQ(made.width, 320);
    EXPECT_EQ(made.height, 50);
    EXPECT_EQ(made.displayStyle, QORSDKDisplayStyle::doubleImage);
    // The double image style limits the count to 2, although the request asked for 5.
    EXPECT_EQ(made.imageCount, 2);
    EXPECT_EQ(made.dplink, 0);

    // From here the request brings its own tag, width and floor, and these must win over the
    // decision's values.
    request.tagId = "own";
    request.width = 640;
    request.bidfloor = 7;
    decision.displayStyle = QORSDKDisplayStyle::defaultStyle;
    // With no policy on deep links, the request's own flag is left as it is.
    decision.requestPolicy.supportDeeplink.reset();
    const AdLoadRequest kept = QORAdRequestPolicyBuilder::makeRequest(request, decision);
    EXPECT_EQ(kept.tagId, "own");
    EXPECT_EQ(kept.width, 640);
    // Width and height are filled separately: the request's 640 stays while the missing height is
    // still taken from the decision.
    EXPECT_EQ(kept.height, 50);
    EXPECT_EQ(kept.bidfloor, 7);
    // The default style sets no image count, so the request's 5 survives.
    EXPECT_EQ(kept.imageCount, 5);
    EXPECT_EQ(kept.dplink, 1);

    // The request's own floor would otherwise win and hide how the decision's floor is converted.
    request.bidfloor.reset();
    // None of these fits an integer, and converting such a double is undefined in C++. The builder
    // has to leave the floor unset instead.
    for (double floor : {std::numeric_limits<double>::infinity(), std::nan(""), 1e30}) {
        decision.requestPolicy.bidfloor = floor;
        EXPECT_EQ(QORAdRequestPolicyBuilder::makeRequest(request, decision).bidfloor, std::nullopt) << floor;
    }
}

TEST(QORAdRequestPolicyBuilderTest, ApiAdTypeCodes) {
    // The second argument is the code the request already carries. A video load gets 6 when that
    // is 0 but keeps a 10.
    EXPECT_EQ(QORAdRequestPolicyBuilder::apiAdType(QORAdType::video, 0), 6);
    EXPECT_EQ(QORAdRequestPolicyBuilder::apiAdType(QORAdType::video, 10), 10);
    // A custom type has no code of its own, so the request's is passed through, 0 included.
    EXPECT_EQ(QORAdRequestPolicyBuilder::apiAdType(QORAdType::custom, 0), 0);
    EXPECT_EQ(QORAdRequestPolicyBuilder::apiAdType(QORAdType::custom, 4), 4);
    // For splash the type alone decides, and the request's 9 is ignored.
    EXPECT_EQ(QORAdRequestPolicyBuilder::apiAdType(QORAdType::splash, 9), 2);
    EXPECT_EQ(QORAdRequestPolicyBuilder::apiAdType(QORAdType::rewardedVideo, 0), 4);
    EXPECT_EQ(QORAdRequestPolicyBuilder::apiAdType(QORAdType::draw, 0), 9);
}

}  // namespace
}  // namespace qor
