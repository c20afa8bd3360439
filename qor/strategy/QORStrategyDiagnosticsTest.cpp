/*
 * Tests the process-wide recorder that keeps recent ad load decisions and failures and turns them
 * into snapshots and one-line dumps. The usual path is to build a decision or an error, record it,
 * then read back the newest records, oldest first, and compare their text. Because the recorder is
 * one shared object, the fixture empties it around each test that records. The larger tests check
 * that bounding, sharing between equal decisions and concurrent access never show one record's
 * values in another's snapshot. The last two tests need no recorder: they cover number and map
 * text and the JSON form of a snapshot.
 */
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORStrategyDiagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace qor {
namespace {

// Resets the shared recorder on both sides of a test, so that size checks start from zero and
// nothing recorded here is left for tests outside the fixture.
class StrategyDiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override { QORStrategyDiagnostics::shared().resetForTesting(); }
    void TearDown() override { QORStrategyDiagnostics::shared().resetForTesting(); }

    // Records a failure with a fixed error, so the media site id is the one thing that tells such
    // records apart. The error code supplies the decision reason and the last argument, "no
    // fallback", the last error.
    static void recordFailure(const std::string& mediaSiteId) {
        QORStrategyDiagnostics::shared().recordError(
            mediaSiteId, QORAdType::native,
            QORError(QORErrorCode::strategyFallbackNotAllowed, QORErrorContext{QORErrorModule::strategy, "resolve"},
                     std::nullopt, "no fallback"));
    }
};

// A failure has no decision behind it, so its snapshot is filled with stand-alone values: the
// source reads localDefault, fallback is true, the frequency result is "error", and what only a
// decision could supply is written as "-".
TEST_F(StrategyDiagnosticsTest, FailureSnapshotAndItsLine) {
    recordFailure("m1");
    const auto snapshots = QORStrategyDiagnostics::shared().snapshot(5);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].decisionReason, "strategyFallbackNotAllowed");
    EXPECT_EQ(snapshots[0].lastError, "no fallback");
    EXPECT_TRUE(snapshots[0].fallbackUsed);
    // Compares the whole line, which pins field order and separators too. Values are written
    // without quotes, so "no fallback" keeps its space and lastError comes last.
    EXPECT_EQ(QORStrategyDiagnostics::shared().dump(5),
              std::vector<std::string>{
                  "source=localDefault version=- fetchedAt=- expiresAt=- mediaSiteId=m1 adType=native "
                  "placementEnabled=- supplier=- units=- request=- display=- report=- frequency=error fallback=true "
                  "policyTrace=- decisionReason=strategyFallbackNotAllowed lastError=no fallback"});
}

// Pins the bound and the lower clamp of the limit. A limit below one is treated as one, so it
// yields the newest record and not an empty list.
TEST_F(StrategyDiagnosticsTest, KeepsTheNewest120AndLimitsBelowOneGiveTheNewest) {
    // Must run before anything is recorded: an empty recorder gives an empty list whatever the
    // limit.
    EXPECT_TRUE(QORStrategyDiagnostics::shared().dump(3).empty());
    // One more than the bound: 121 failures leave 120 records, so m1 is dropped and m2 becomes the
    // oldest.
    for (int i = 1; i <= 121; ++i) recordFailure("m" + std::to_string(i));
    // A limit far above the bound returns everything kept, which makes front() the oldest
    // surviving record.
    const auto all = QORStrategyDiagnostics::shared().snapshot(1000);
    ASSERT_EQ(all.size(), 120u);
    EXPECT_EQ(all.front().mediaSiteId, "m2");
    for (std::int64_t limit : {0, -4, 1}) {
        const auto newest = QORStrategyDiagnostics::shared().snapshot(limit);
        ASSERT_EQ(newest.size(), 1u);
        EXPECT_EQ(newest[0].mediaSiteId, "m121");
    }
}

QORStrategySupplier supplier(std::optional<std::string> channelCode) {
    QORStrategySupplier s;
    s.channelCode = std::move(channelCode);
    return s;
}

// The base decision that the tests record as it is or change in one place. Its expected texts are
// spelled out in full in ADecisionSnapshotCarriesItsSummaries, so changing a value here means
// changing the strings there and in the other tests that repeat them.
QORAdLoadDecision decision() {
    QORAdLoadDecision d;
    d.mediaSiteId = "m1";
    d.adType = QORAdType::banner;
    d.strategySource = QORStrategySource::remote;
    d.strategyVersion = "v9";
    d.fetchedAt = platform::Date::fromSecondsSince1970(1714552200);          // 2024-05-01T08:30:00Z
    // The sum is 1714552260.75, and the dump shows 08:31:00Z with the 0.75 cut off.
    d.expiresAt = platform::Date::fromSecondsSince1970(1714552200.75 + 60);  // fractions are not written
    d.placementStrategy = QORPlacementStrategy{};
    // A placement that is present but disabled must read as false, which differs from "-" for no
    // placement at all.
    d.placementStrategy.mutate()->enabled = false;
    d.selectedSupplier = supplier("api");
    // The middle supplier has no channel code, so its entry is written as "-:" followed by the
    // reason. The order given here is the order in the summary.
    d.ignoredSuppliers = {{supplier("other"), "unsupported_iOS_sdk_supplier"},
                          {supplier(std::nullopt), "unsupported_iOS_sdk_supplier"},
                          {supplier("api"), "not_selected"}};
    d.requestPolicy.requestTimeoutSeconds = 3;
    d.requestPolicy.bidfloor = 0.5;
    d.requestPolicy.adCount = 1;
    d.displayPolicy.exposureRatio = 0.5;
    d.displayPolicy.exposureDurationMs = 1000;
    d.displayPolicy.refreshIntervalSeconds = 30;
    d.displayPolicy.skipAfterSeconds = 5;
    // Only the video flag is set among the three event flags; show and click keep their defaults
    // and read as true.
    d.reportPolicy.enableVideoEvents = false;
    d.reportPolicy.dedupeWindowSeconds = 600;
    d.decisionReason = "placement_policy_matched";
    // Listed with requestTimeout first on purpose: the snapshot text is ordered by key, so
    // exposure comes first there.
    d.policyResolutionTrace = {{"requestTimeout", "placement"}, {"exposure", "global"}};
    return d;
}

TEST_F(StrategyDiagnosticsTest, ADecisionSnapshotCarriesItsSummaries) {
    QORStrategyDiagnostics::shared().record(decision(), "not_limited", std::nullopt);
    const auto snapshots = QORStrategyDiagnostics::shared().snapshot(1);
    ASSERT_EQ(snapshots.size(), 1u);
    const QORStrategySnapshot& s = snapshots[0];
    // Both number forms meet in this line: the whole value 3 is written as "3s", while 0.5 gets
    // two decimals and becomes "0.50".
    EXPECT_EQ(s.requestPolicySummary, "timeout=3s bidfloor=0.50 count=1");
    EXPECT_EQ(s.displayPolicySummary, "exposure=0.50@1000ms refresh=30s skip=5s");
    EXPECT_EQ(s.reportPolicySummary, "show=true click=true video=false dedupe=600s");
    EXPECT_EQ(s.supplierSummary,
              "selectedSupplier=api ignoredSuppliers=other:unsupported_iOS_sdk_supplier|-:unsupported_iOS_sdk_supplier|"
              "api:not_selected");
    // No unit was normalized in this decision, and an empty map reads as "-".
    EXPECT_EQ(s.unitSummary, "-");
    EXPECT_EQ(s.policyResolutionTrace, "exposure=global;requestTimeout=placement");
    // The field is optional, so this comparison fails for an unset value as well as for true.
    EXPECT_EQ(s.placementEnabled, false);
    EXPECT_FALSE(s.fallbackUsed);
    // An unset last error is written as "none" here, unlike the other unset fields, which are
    // written as "-".
    EXPECT_EQ(QORStrategyDiagnostics::shared().dump(1),
              std::vector<std::string>{
                  "source=remote version=v9 fetchedAt=2024-05-01T08:30:00Z expiresAt=2024-05-01T08:31:00Z "
                  "mediaSiteId=m1 adType=banner placementEnabled=false supplier=selectedSupplier=api "
                  "ignoredSuppliers=other:unsupported_iOS_sdk_supplier|-:unsupported_iOS_sdk_supplier|api:not_selected "
                  "units=- request=timeout=3s bidfloor=0.50 count=1 display=exposure=0.50@1000ms refresh=30s skip=5s "
                  "report=show=true click=true video=false dedupe=600s frequency=not_limited fallback=false "
                  "policyTrace=exposure=global;requestTimeout=placement decisionReason=placement_policy_matched "
                  "lastError=none"});
}

// Summaries are built when read: what is read must be the decision as it was recorded, interleaved with
// failures in recording order, however the caller's decision changes afterwards.
TEST_F(StrategyDiagnosticsTest, ASnapshotShowsTheDecisionAsRecorded) {
    // Kept in a named variable so that it can be changed after recording. A recorder that held a
    // reference to it would show "changed" and a timeout of 9s below.
    QORAdLoadDecision recorded = decision();
    QORStrategyDiagnostics::shared().record(recorded, "not_limited", "earlier error");
    // Recorded between the decision and its later changes, so the two kinds of record must come
    // back in the order they were made.
    recordFailure("m-failed");
    recorded.mediaSiteId = "changed";
    recorded.requestPolicy.requestTimeoutSeconds = 9;
    recorded.policyResolutionTrace.clear();
    recorded.decisionReason = "changed";

    const auto snapshots = QORStrategyDiagnostics::shared().snapshot(2);
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[0].mediaSiteId, "m1");
    EXPECT_EQ(snapshots[0].requestPolicySummary, "timeout=3s bidfloor=0.50 count=1");
    EXPECT_EQ(snapshots[0].policyResolutionTrace, "exposure=global;requestTimeout=placement");
    EXPECT_EQ(snapshots[0].decisionReason, "placement_policy_matched");
    EXPECT_EQ(snapshots[0].frequencyResult, "not_limited");
    EXPECT_EQ(snapshots[0].lastError, "earlier error");
    EXPECT_EQ(snapshots[1].mediaSiteId, "m-failed");
    EXPECT_EQ(snapshots[1].frequencyResult, "error");
    // Read twice, the same.
    EXPECT_EQ(QORStrategyDiagnostics::shared().snapshot(2), snapshots);
}

// Consecutive equal decisions share what their snapshots are built from; a decision that differs in anything a
// snapshot shows must read as itself, not as the one recorded before it.
TEST_F(StrategyDiagnosticsTest, EachDecisionReadsAsItselfAfterAnAlmostEqualOne) {
    using Change = void (*)(QORAdLoadDecision&);
    // Each entry changes one thing a snapshot shows, named by its label. The lambdas capture
    // nothing, which is what lets them convert to the plain function pointer. A field added to the
    // snapshot from the decision needs an entry here, or a missed comparison in the sharing would
    // go unnoticed.
    const std::vector<std::pair<const char*, Change>> changes{
        {"source", [](QORAdLoadDecision& d) { d.strategySource = QORStrategySource::memoryCache; }},
        {"version", [](QORAdLoadDecision& d) { d.strategyVersion = std::nullopt; }},
        {"fetchedAt", [](QORAdLoadDecision& d) { d.fetchedAt = d.fetchedAt->addingTimeInterval(1); }},
        {"expiresAt", [](QORAdLoadDecision& d) { d.expiresAt = std::nullopt; }},
        {"mediaSiteId", [](QORAdLoadDecision& d) { d.mediaSiteId = "m2"; }},
        {"adType", [](QORAdLoadDecision& d) { d.adType = QORAdType::splash; }},
        {"placementEnabled", [](QORAdLoadDecision& d) { d.placementStrategy.mutate()->enabled = true; }},
        {"no placement", [](QORAdLoadDecision& d) { d.placementStrategy.reset(); }},
        {"requestPolicy", [](QORAdLoadDecision& d) { d.requestPolicy.adCount = 2; }},
        {"displayPolicy", [](QORAdLoadDecision& d) { d.displayPolicy.skipAfterSeconds = 6; }},
        {"reportPolicy", [](QORAdLoadDecision& d) { d.reportPolicy.enableClick = false; }},
        {"selectedSupplier", [](QORAdLoadDecision& d) { d.selectedSupplier = supplier("api2"); }},
        {"ignoredSuppliers", [](QORAdLoadDecision& d) { d.ignoredSuppliers.pop_back(); }},
        {"unitNormalizationSummary", [](QORAdLoadDecision& d) { d.unitNormalizationSummary["ttl"] = "raw=1"; }},
        {"policyResolutionTrace", [](QORAdLoadDecision& d) { d.policyResolutionTrace["exposure"] = "placement"; }},
        {"decisionReason", [](QORAdLoadDecision& d) { d.decisionReason = "global_fallback"; }},
    };
    auto& diagnostics = QORStrategyDiagnostics::shared();
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        QORAdLoadDecision changed = decision();
        change(changed);
        // Recorded into an empty recorder, the changed decision has no predecessor to share with,
        // so this snapshot serves as the reference.
        diagnostics.resetForTesting();
        diagnostics.record(changed, "not_limited", std::nullopt);
        const auto alone = diagnostics.snapshot(1);

        // The same decision again, now straight after the base one, where wrongly treating the two
        // as equal would give it the base decision's texts.
        diagnostics.resetForTesting();
        diagnostics.record(decision(), "not_limited", std::nullopt);
        diagnostics.record(changed, "not_limited", std::nullopt);
        const auto both = diagnostics.snapshot(2);
        ASSERT_EQ(both.size(), 2u);
        // Uses at() so that an empty reference throws and fails the test instead of reading past
        // the end.
        EXPECT_EQ(both[1], alone.at(0));
        // Guards the test itself: a change that no snapshot shows would pass the comparison above
        // without proving anything.
        EXPECT_NE(both[1], both[0]);
    }

    // Equal decisions of other loads read the same, each with its own frequency result and error.
    diagnostics.resetForTesting();
    // Differs from the base only in the request id, which no snapshot shows, so both records must
    // give the same supplier and trace text. The frequency result and error are passed per record
    // and must stay apart.
    QORAdLoadDecision otherLoad = decision();
    otherLoad.requestContext.requestId = "another-request";
    diagnostics.record(decision(), "not_limited", std::nullopt);
    diagnostics.record(otherLoad, "limited", "busy");
    const auto both = diagnostics.snapshot(2);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1].supplierSummary, both[0].supplierSummary);
    EXPECT_EQ(both[1].policyResolutionTrace, both[0].policyResolutionTrace);
    EXPECT_EQ(both[1].frequencyResult, "limited");
    EXPECT_EQ(both[1].lastError, "busy");
    EXPECT_EQ(both[0].lastError, std::nullopt);
}

// Mixes failures and decisions over two and a half times the bound, so that old records of both
// kinds are dropped repeatedly while the order across kinds must hold.
TEST_F(StrategyDiagnosticsTest, DecisionsAndFailuresStayInOrderAcrossManyRoundsOfTheBound) {
    auto& diagnostics = QORStrategyDiagnostics::shared();
    for (int i = 1; i <= 300; ++i) {
        // Each third record is a failure: 3, 6 and so on up to 300. The frequency result later
        // tells which kind a snapshot came from.
        if (i % 3 == 0) {
            recordFailure("m" + std::to_string(i));
        } else {
            QORAdLoadDecision d = decision();
            d.mediaSiteId = "m" + std::to_string(i);
            diagnostics.record(d, "not_limited", std::nullopt);
        }
    }
    const auto all = diagnostics.snapshot(1000);
    ASSERT_EQ(all.size(), 120u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Of 300 records the last 120 remain, so index 0 is number 181 and index 119 is number
        // 300. Number 181 leaves remainder 1 and is a decision; 183 is the first failure kept.
        const int number = 181 + static_cast<int>(i);
        EXPECT_EQ(all[i].mediaSiteId, "m" + std::to_string(number));
        EXPECT_EQ(all[i].frequencyResult, number % 3 == 0 ? "error" : "not_limited");
    }
    const auto newestTwo = diagnostics.snapshot(2);
    ASSERT_EQ(newestTwo.size(), 2u);
    EXPECT_EQ(newestTwo[0].mediaSiteId, "m299");
    EXPECT_EQ(newestTwo[1].mediaSiteId, "m300");
}

// Four writers record 400 decisions while a reader takes snapshots. The media site id and the
// reason are set as a pair, so a snapshot that mixes two decisions shows up as a mismatched pair.
TEST_F(StrategyDiagnosticsTest, ConcurrentRecordsReadAsTheirOwnDecisions) {
    auto& diagnostics = QORStrategyDiagnostics::shared();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        // Reads until told to stop, so that snapshots overlap with recording and with the dropping
        // of old records. The loop may also see an empty recorder, which checks nothing.
        while (!done.load()) {
            for (const auto& s : diagnostics.snapshot(1000)) {
                EXPECT_EQ(s.decisionReason, s.mediaSiteId == "even" ? "placement_policy_matched" : "global_fallback");
            }
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                QORAdLoadDecision d = decision();
                // Alternates between two decisions so that neighbouring records from one writer
                // differ, and equal ones from different writers can meet.
                if (i % 2 == 0) {
                    d.mediaSiteId = "even";
                } else {
                    d.mediaSiteId = "odd";
                    d.decisionReason = "global_fallback";
                }
                diagnostics.record(d, "not_limited", std::nullopt);
            }
        });
    }
    // The order matters: the flag is set only once all writers are finished, and the reader is
    // joined before the locals it refers to go away. Destroying a thread that was not joined would
    // end the process.
    for (auto& writer : writers) writer.join();
    done = true;
    reader.join();
    // 400 records were made, so the recorder must be exactly full.
    EXPECT_EQ(diagnostics.snapshot(1000).size(), 120u);
}

// Loads of many placements in flight together record their decisions interleaved; each snapshot still shows its
// own placement's decision, also once a placement's decision changes, and with more placements than records kept
// (each one's basis then gone before its next decision).
TEST_F(StrategyDiagnosticsTest, InterleavedPlacementsEachShowTheirOwnDecision) {
    // With 40 placements all 80 records fit into the bound. With 130 there are 260 records and
    // each placement's first one is gone before its second is made, as 130 others lie between.
    for (const int placements : {40, 130}) {
        SCOPED_TRACE(placements);
        QORStrategyDiagnostics::shared().resetForTesting();
        const auto decisionOf = [](int placement, int round) {
            QORAdLoadDecision d = decision();
            d.mediaSiteId = "m" + std::to_string(placement);
            // The odd placements' second decision differs from their first.
            d.requestPolicy.requestTimeoutSeconds = round == 1 && placement % 2 == 1 ? 7 : 3;
            return d;
        };
        // The placement loop is the inner one, so two decisions of one placement are never
        // adjacent.
        for (int round = 0; round < 2; ++round) {
            for (int placement = 0; placement < placements; ++placement) {
                QORStrategyDiagnostics::shared().record(decisionOf(placement, round), "not_limited", std::nullopt);
            }
        }
        const auto snapshots = QORStrategyDiagnostics::shared().snapshot(2 * placements);
        // The cast gives both arguments of min the same type. The result is 80 for 40 placements
        // and 120 for 130.
        const int kept = std::min(2 * placements, static_cast<int>(QORStrategyDiagnostics::kMaxCount));
        ASSERT_EQ(snapshots.size(), static_cast<std::size_t>(kept));
        for (int i = 0; i < kept; ++i) {
            // The record's place among all recorded, oldest first.
            const int at = 2 * placements - kept + i;
            // Each round adds one record per placement, so the quotient is the round and the
            // remainder the placement.
            const int round = at / placements;
            const int placement = at % placements;
            SCOPED_TRACE(i);
            EXPECT_EQ(snapshots[i].mediaSiteId, "m" + std::to_string(placement));
            EXPECT_EQ(snapshots[i].requestPolicySummary, round == 1 && placement % 2 == 1
                                                             ? "timeout=7s bidfloor=0.50 count=1"
                                                             : "timeout=3s bidfloor=0.50 count=1");
        }
    }
}

// The flag is true for the localDefault source whatever the reason, and otherwise when the reason
// contains "fallback". The match is case-sensitive: "Fallback" from a remote strategy does not
// count, and neither does a stale cache by itself.
TEST_F(StrategyDiagnosticsTest, FallbackIsTheLocalDefaultOrAReasonNamingIt) {
    struct Case {
        QORStrategySource source;
        const char* reason;
        bool fallback;
    };
    for (const Case& c : std::vector<Case>{{QORStrategySource::localDefault, "placement_policy_matched", true},
                                           {QORStrategySource::remote, "strategy_fallback_used", true},
                                           {QORStrategySource::remote, "Fallback", false},
                                           {QORStrategySource::staleDiskCache, "global", false}}) {
        QORAdLoadDecision d = decision();
        d.strategySource = c.source;
        d.decisionReason = c.reason;
        QORStrategyDiagnostics::shared().record(d, "not_limited", "earlier");
        // The recorder is not emptied between cases; a limit of one picks the record just made.
        const auto s = QORStrategyDiagnostics::shared().snapshot(1)[0];
        EXPECT_EQ(s.fallbackUsed, c.fallback) << c.reason;
        EXPECT_EQ(s.lastError, "earlier");
    }
}

// A decision with almost nothing set. Units and separators stay in place around the "-", so an
// unset refresh interval reads "-s", while the three report flags show their default of true.
TEST_F(StrategyDiagnosticsTest, SummariesOfUnsetValues) {
    QORAdLoadDecision d;
    d.requestPolicy.requestTimeoutSeconds = 2.5;
    QORStrategyDiagnostics::shared().record(d, "not_limited", std::nullopt);
    const auto s = QORStrategyDiagnostics::shared().snapshot(1)[0];
    EXPECT_EQ(s.requestPolicySummary, "timeout=2.50s bidfloor=- count=-");
    EXPECT_EQ(s.displayPolicySummary, "exposure=-@-ms refresh=-s skip=-s");
    EXPECT_EQ(s.reportPolicySummary, "show=true click=true video=true dedupe=-s");
    EXPECT_EQ(s.supplierSummary, "selectedSupplier=- ignoredSuppliers=-");
    EXPECT_EQ(s.placementEnabled, std::nullopt);
    // The spaces on both sides make the search match the whole field, so neither "true" nor
    // "false" could satisfy it.
    EXPECT_NE(QORStrategyDiagnostics::shared().dump(1)[0].find(" placementEnabled=- "), std::string::npos);
}

// Fixes the number format used in the summaries: unset and non-finite values become "-", and
// negative zero loses its sign.
TEST(StrategyDiagnosticsNumberText, WholeNumbersWithoutDecimalsOthersWithTwo) {
    struct Case {
        std::optional<double> value;
        const char* text;
    };
    // 2.005 gives "2.00" because the nearest double lies slightly below it. 1e20 is whole but
    // still gets decimals, so the short form does not extend to values that large. The largest
    // double needs 309 digits plus ".00", which any fixed buffer has to hold.
    for (const Case& c : std::vector<Case>{{std::nullopt, "-"},
                                           {std::numeric_limits<double>::infinity(), "-"},
                                           {std::nan(""), "-"},
                                           {3.0, "3"},
                                           {-0.0, "0"},
                                           {0.5, "0.50"},
                                           {2.005, "2.00"},
                                           {1e20, "100000000000000000000.00"},
                                           {-7.25, "-7.25"},
                                           // Rounded as printf rounds: an exact tie to even, a value just below
                                           // a tie down, a negative that rounds to zero keeps its sign.
                                           {0.125, "0.12"},
                                           {2.675, "2.67"},
                                           {-0.001, "-0.00"},
                                           {std::numeric_limits<double>::max(),
                                            "17976931348623157081452742373170435679807056752584499659891747680315726"
                                            "07800285387605895586327668781715404589535143824642343213268894641827684"
                                            "67546703537516986049910576551282076245490090389328944075868508455133942"
                                            "30458323690322294816580855933212334827479782620414472316873817718091929"
                                            "9881250404026184124858368.00"}}) {
        EXPECT_EQ(QORStrategyDiagnostics::numberText(c.value), c.text) << c.text;
    }
    EXPECT_EQ(QORStrategyDiagnostics::mapText({}), "-");
    // Keys are ordered by byte value, so "B" comes before "a". An equals sign inside a value is
    // written as it is, giving "a=x=y".
    EXPECT_EQ(QORStrategyDiagnostics::mapText({{"b", "2"}, {"B", "1"}, {"a", "x=y"}}), "B=1;a=x=y;b=2");
}

// Checks the JSON form in both directions. Every field has a value first, so that a key missing
// from the writing or the reading side breaks the comparison.
TEST(StrategySnapshotJson, RoundTripsWithItsKeysAndLeavesUnsetOptionalsOut) {
    QORStrategySnapshot full{.source = QORStrategySource::staleDiskCache,
                             .version = "v1",
                             .fetchedAt = platform::Date::fromReferenceSeconds(100.5),
                             .expiresAt = platform::Date::fromReferenceSeconds(200),
                             .mediaSiteId = "m1",
                             .adType = QORAdType::rewardedVideo,
                             .placementEnabled = true,
                             .requestPolicySummary = "r",
                             .displayPolicySummary = "d",
                             .reportPolicySummary = "o",
                             .supplierSummary = "s",
                             .unitSummary = "u",
                             .policyResolutionTrace = "t",
                             .frequencyResult = "not_limited",
                             .fallbackUsed = true,
                             .decisionReason = "c",
                             .lastError = "e"};
    const platform::JsonValue json = full.toJson();
    // Compares the keys as a sequence, so their order is part of what is checked.
    EXPECT_EQ(
        json.ifObject()->keys(),
        (std::vector<std::string>{"source", "version", "fetchedAt", "expiresAt", "mediaSiteId", "adType",
                                  "placementEnabled", "requestPolicySummary", "displayPolicySummary",
                                  "reportPolicySummary", "supplierSummary", "unitSummary", "policyResolutionTrace",
                                  "frequencyResult", "fallbackUsed", "decisionReason", "lastError"}));
    EXPECT_EQ(json["source"], platform::JsonValue("staleDiskCache"));
    EXPECT_EQ(json["adType"], platform::JsonValue("rewardedVideo"));
    // Dates are written as plain numbers of seconds from the reference date, and the fraction of
    // 100.5 survives.
    EXPECT_EQ(json["fetchedAt"], platform::JsonValue(100.5));
    EXPECT_EQ(QORStrategySnapshot::fromJson(json), full);

    QORStrategySnapshot sparse = full;
    sparse.version.reset();
    sparse.fetchedAt.reset();
    sparse.expiresAt.reset();
    sparse.placementEnabled.reset();
    sparse.lastError.reset();
    const platform::JsonValue sparseJson = sparse.toJson();
    // Five optional fields are cleared, so 17 keys become 12: unset values are left out and not
    // written as null.
    EXPECT_EQ(sparseJson.size(), 12u);
    EXPECT_EQ(QORStrategySnapshot::fromJson(sparseJson), sparse);

    for (const char* required : {"source", "mediaSiteId", "adType", "frequencyResult", "fallbackUsed"}) {
        // A new copy in each pass, so that exactly one key is missing at a time.
        platform::JsonValue missing = sparseJson;
        missing.ifObject()->erase(required);
        EXPECT_FALSE(QORStrategySnapshot::fromJson(missing).has_value()) << required;
    }
    platform::JsonValue badSource = sparseJson;
    // Source names are matched exactly: "Remote" is not the known "remote", and an unknown name
    // fails the whole read instead of falling back to a default.
    badSource.set("source", "Remote");
    EXPECT_FALSE(QORStrategySnapshot::fromJson(badSource).has_value());
}

}  // namespace
}  // namespace qor
