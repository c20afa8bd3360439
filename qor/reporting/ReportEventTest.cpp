/*
 * Covers report events from builder to map form, then the priority, event status and system status
 * enums they are used with. Most event tests build a small event, change it through its setters
 * and read it back by getter, map or description. Where times matter, a manual clock is created
 * before the event and moved by hand, so ages and retry times can be compared exactly. Rules with
 * many cases are written as tables whose failure messages name the row.
 */
#include "qor/reporting/ReportEvent.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "qor/reporting/ReportSystemStatus.h"
#include "testing/JsonValuePrinter.h"
#include "testing/ManualClockAt.h"

namespace qor {
namespace {

using platform::JsonObject;
using platform::JsonValue;
using testkit::ManualClockAt;

// Dereferences the result of build() unchecked, so the id must not be blank.
std::shared_ptr<ReportEvent> builtEvent(std::string_view id, ReportEventType type = ReportEventType::show) {
    return *ReportEvent::builder().setEventId(id).setEventType(type).build();
}

TEST(ReportEventBuilderTest, RefusesAMissingIdBeforeAMissingType) {
    struct Case {
        std::optional<std::string_view> id;
        std::optional<ReportEventType> type;
        // Empty when the build is expected to succeed.
        std::optional<ReportEvent::BuildError> error;
    };
    using E = ReportEvent::BuildError;
    for (const Case& c : {
             // White space alone trims to nothing, so this id counts as missing. Where id and type
             // are both missing, the id's error is expected, which fixes the order of the checks
             // in build().
             Case{" \t\n", ReportEventType::show, E::missingEventId},
             Case{std::nullopt, ReportEventType::show, E::missingEventId},
             Case{"e1", std::nullopt, E::missingEventType},
             Case{std::nullopt, std::nullopt, E::missingEventId},
             Case{"  ", std::nullopt, E::missingEventId},
             Case{"e1", ReportEventType::click, std::nullopt},
         }) {
        const auto built = ReportEvent::builder().setEventId(c.id).setEventType(c.type).build();
        if (c.error) {
            // Asserted, not merely expected, because reading error() from a result that holds a
            // value is undefined.
            ASSERT_FALSE(built.has_value()) << c.id.value_or("(none)");
            EXPECT_EQ(built.error(), *c.error) << c.id.value_or("(none)");
        } else {
            ASSERT_TRUE(built.has_value());
            EXPECT_EQ((*built)->getEventId(), "e1");
        }
    }
}

TEST(ReportEventBuilderTest, TrimsTextsAndStoresBlanksAsNothing) {
    // Mixes an empty text, a lone tab and texts padded on one or both sides. " spot \r\n" must
    // lose its line break as well as its spaces.
    const auto built = *ReportEvent::builder()
                            .setEventId("  e-7\n")
                            .setEventType(ReportEventType::click)
                            .setMediaSiteId("")
                            .setUpstreamSiteId(" spot \r\n")
                            .setPlacementId("\t")
                            .setBiddingId(" b1")
                            .setReportUrl("  https://r.example/x  ")
                            .build();
    EXPECT_EQ(built->getEventId(), "e-7");
    EXPECT_EQ(built->getMediaSiteId(), std::nullopt);
    EXPECT_EQ(built->getUpstreamSiteId(), "spot");
    EXPECT_EQ(built->getPlacementId(), std::nullopt);
    EXPECT_EQ(built->getBiddingId(), "b1");
    EXPECT_EQ(built->getReportUrl(), "https://r.example/x");
    // A blank id leaves its key out of the map altogether, where a null entry would still count as
    // contained.
    EXPECT_FALSE(built->toJson().contains("mediaSiteId"));
    EXPECT_FALSE(built->toJson().contains("placementId"));

    // The event's own setter keeps what it is given.
    built->setReportUrl(" raw ");
    EXPECT_EQ(built->getReportUrl(), " raw ");
}

TEST(ReportEventBuilderTest, DefaultsAndNothingArguments) {
    // Stands in for the current time, so the builder's two clock readings are the same known
    // number.
    ManualClockAt clock(1'700'000'000'123);
    auto builder = ReportEvent::builder();
    // Passing nothing to these setters must give the same result as not calling them: no
    // parameters, medium priority, pending status.
    builder.setEventId("e").setEventType(ReportEventType::fill).setParams(std::nullopt).setPriority(std::nullopt);
    builder.setStatus(std::nullopt);
    const auto first = *builder.build();
    EXPECT_EQ(first->getTimestamp(), 1'700'000'000'123);
    EXPECT_EQ(first->getCreateTime(), 1'700'000'000'123);
    EXPECT_EQ(first->getPriority(), ReportPriority::medium);
    EXPECT_EQ(first->getStatus(), ReportEventStatus::pending);
    EXPECT_TRUE(first->getParams().empty());
    EXPECT_EQ(first->getRetryCount(), 0);
    EXPECT_EQ(first->getLastRetryTime(), 0);
    EXPECT_EQ(first->getErrorMessage(), std::nullopt);

    // Every event of one builder shares its creation time; the timestamp is the caller's when given.
    clock.advanceMillis(5000);
    // Reuses the same builder five seconds later. The creation time still ends in 123, since it
    // was read when the builder was made, and the timestamp is the given 42.
    const auto second = *builder.setTimestamp(42).setStatus(ReportEventStatus::cancelled).build();
    EXPECT_EQ(second->getCreateTime(), first->getCreateTime());
    EXPECT_EQ(second->getTimestamp(), 42);
    EXPECT_EQ(second->getStatus(), ReportEventStatus::cancelled);
    // The first event copied its fields when built, so giving the builder a new status does not
    // reach it.
    EXPECT_EQ(first->getStatus(), ReportEventStatus::pending);
}

TEST(ReportEventTest, AFreshEventHasEightJsonEntries) {
    ManualClockAt clock(1'700'000'000'500);
    // videoStart is chosen because its reported name differs from its enumerator: "play", with
    // code 12.
    const auto built = builtEvent("e1", ReportEventType::videoStart);
    const JsonObject expected{
        {"eventId", "e1"},
        {"eventType", "play"},
        {"typeCode", 12},
        {"timestamp", 1'700'000'000'500},
        {"createTime", 1'700'000'000'500},
        {"priority", "中优先级"},
        {"status", "PENDING"},
        {"retryCount", 0},
    };
    // Comparing whole maps also proves that no ninth entry, such as an empty "params" or a retry
    // time of 0, slips in.
    EXPECT_EQ(JsonValue(built->toJson()), JsonValue(expected));
}

TEST(ReportEventTest, JsonCarriesOptionalEntriesOnlyWhenSetAndNeverTheReportUrl) {
    ManualClockAt clock;
    // Sets all the optional fields the builder offers, the report URL among them, so its absence
    // from the map below means something.
    const auto built = *ReportEvent::builder()
                            .setEventId("e2")
                            .setEventType(ReportEventType::deeplinkSuccess)
                            .setMediaSiteId("m")
                            .setUpstreamSiteId("u")
                            .setPlacementId("p")
                            .setBiddingId("b")
                            .setParams(JsonObject{{"k", 1.5}})
                            .setReportUrl("https://r.example")
                            .setPriority(ReportPriority::high)
                            .build();
    built->setStatus(ReportEventStatus::failed);
    // Also sets the last retry time, without which "lastRetryTime" would be left out of the map.
    built->incrementRetryCount();
    built->setErrorMessage("timed out");
    const JsonObject json = built->toJson();
    // Eight standing entries, four ids, "params", "lastRetryTime" and "errorMessage" make 15; a
    // leaked report URL would make 16.
    EXPECT_EQ(json.size(), 15u);
    EXPECT_EQ(json["eventType"], JsonValue("deep_suc"));
    EXPECT_EQ(json["typeCode"], JsonValue(19));
    EXPECT_EQ(json["priority"], JsonValue("高优先级"));
    EXPECT_EQ(json["status"], JsonValue("FAILED"));
    EXPECT_EQ(json["retryCount"], JsonValue(1));
    // The clock has not moved since the start of the test, so the retry time equals the start
    // time.
    EXPECT_EQ(json["lastRetryTime"], JsonValue(ManualClockAt::kStartMillis));
    EXPECT_EQ(json["params"], JsonValue(JsonObject{{"k", 1.5}}));
    EXPECT_EQ(json["errorMessage"], JsonValue("timed out"));
    EXPECT_EQ(json["biddingId"], JsonValue("b"));
    EXPECT_FALSE(json.contains("reportUrl"));
}

TEST(ReportEventTest, NegativeRetryFieldsStoreZero) {
    const auto built = builtEvent("e3");
    built->setRetryCount(-5);
    EXPECT_EQ(built->getRetryCount(), 0);
    built->setLastRetryTime(-1);
    EXPECT_EQ(built->getLastRetryTime(), 0);
    // The -1 was stored as 0, which the map treats as never retried.
    EXPECT_FALSE(built->toJson().contains("lastRetryTime"));
}

TEST(ReportEventTest, CanRetryBelowTheLimitUnlessSucceededOrCancelled) {
    using S = ReportEventStatus;
    struct Case {
        S status;
        std::int64_t retryCount;
        bool canRetry;
    };
    for (const Case& c : {
             // Judged against a maximum of 3: a count of 2 may retry, 3 and 4 may not. An expired
             // event with count 0 may, because just success and cancellation rule a retry out by
             // status. The success and cancelled rows with count 0 show that the status refuses
             // even when the count would allow it.
             Case{S::failed, 2, true},
             Case{S::expired, 0, true},
             Case{S::pending, 2, true},
             Case{S::retrying, 1, true},
             Case{S::failed, 3, false},
             Case{S::pending, 4, false},
             Case{S::success, 0, false},
             Case{S::cancelled, 0, false},
             Case{S::success, 5, false},
         }) {
        const auto built = builtEvent("e");
        built->setStatus(c.status);
        built->setRetryCount(c.retryCount);
        // Prints status and count, since several rows share a status.
        EXPECT_EQ(built->canRetry(3), c.canRetry) << rawValue(c.status) << " at " << c.retryCount;
    }
}

TEST(ReportEventTest, RetryBookkeeping) {
    ManualClockAt clock;
    const auto built = builtEvent("e4");
    // Moves the clock past the creation time, so the retry time must come from the moment of the
    // retry.
    clock.advanceMillis(250);
    built->incrementRetryCount();
    EXPECT_EQ(built->getRetryCount(), 1);
    EXPECT_EQ(built->getLastRetryTime(), ManualClockAt::kStartMillis + 250);

    // Gives the event a status and a message before the reset, to show that the message is cleared
    // while the status stays failed.
    built->setStatus(ReportEventStatus::failed);
    built->setErrorMessage("boom");
    built->resetRetry();
    EXPECT_EQ(built->getRetryCount(), 0);
    EXPECT_EQ(built->getLastRetryTime(), 0);
    EXPECT_EQ(built->getErrorMessage(), std::nullopt);
    EXPECT_EQ(built->getStatus(), ReportEventStatus::failed);

    // A count at the top of its range stays there instead of wrapping.
    built->setRetryCount(INT64_MAX);
    built->incrementRetryCount();
    EXPECT_EQ(built->getRetryCount(), INT64_MAX);
}

TEST(ReportEventTest, ExpiresOnlyStrictlyAfterTheMaximumAge) {
    ManualClockAt clock;
    const auto built = builtEvent("e5");
    // At an age of exactly 1000 ms the event is still valid for a maximum of 1000 and expired for
    // 999, so the comparison must be strict.
    clock.advanceMillis(1000);
    EXPECT_EQ(built->getAge(), 1000);
    EXPECT_FALSE(built->isExpired(1000));
    EXPECT_TRUE(built->isExpired(999));
}

TEST(ReportEventTest, EqualityIsByIdAlone) {
    // Type and status differ on purpose; the shared id alone decides.
    const auto a = builtEvent("same", ReportEventType::show);
    const auto b = builtEvent("same", ReportEventType::click);
    b->setStatus(ReportEventStatus::failed);
    EXPECT_TRUE(*a == *b);
    EXPECT_FALSE(*a == *builtEvent("other"));
}

TEST(ReportEventTest, Description) {
    // Uses a type whose reported name, "video_pause", differs from its enumerator, so printing the
    // wrong one would fail.
    const auto built = builtEvent("e6", ReportEventType::videoPause);
    built->setStatus(ReportEventStatus::retrying);
    built->setRetryCount(2);
    EXPECT_EQ(built->description(), "ReportEvent{eventId='e6', eventType=video_pause, status=RETRYING, retryCount=2}");
}

TEST(ReportPriorityTest, LevelsOrderAndRawValues) {
    using P = ReportPriority;
    // Levels run from 1 to 3; the values just outside on either side give nothing.
    EXPECT_EQ(reportPriorityFromRawValue(0), std::nullopt);
    EXPECT_EQ(reportPriorityFromRawValue(4), std::nullopt);
    // Each priority must survive the trip to its level and back.
    for (P p : allCases<P>()) EXPECT_EQ(reportPriorityFromRawValue(rawValue(p)), p);
    EXPECT_EQ(P::HIGH, P::high);
    // The smaller value is the more urgent one: high compares below medium. isHigherThan speaks of
    // urgency, so it runs against the numeric order.
    EXPECT_TRUE(P::high < P::medium && P::medium < P::low);
    EXPECT_TRUE(isHigherThan(P::high, P::medium));
    EXPECT_FALSE(isHigherThan(P::low, P::medium));
    EXPECT_TRUE(isLowerThan(P::low, P::high));
    EXPECT_EQ(getDelayMs(P::low), 5000);
    EXPECT_EQ(description(P::medium), "ReportPriority{level=2, displayName='中优先级', delayMs=1000}");
}

TEST(ReportEventStatusTest, PredicatesAndExactRawValues) {
    using S = ReportEventStatus;
    struct Case {
        S status;
        bool final;
        bool failed;
        bool retry;
        bool processing;
    };
    // Columns are final, failed, retry and processing. Failed is not final, since it may be
    // retried; expired is both failed and final; retrying counts as able to retry and as
    // processing.
    for (const Case& c : {
             Case{S::pending, false, false, false, false},
             Case{S::processing, false, false, false, true},
             Case{S::success, true, false, false, false},
             Case{S::failed, false, true, true, false},
             Case{S::retrying, false, false, true, true},
             Case{S::cancelled, true, false, false, false},
             Case{S::expired, true, true, false, false},
         }) {
        EXPECT_EQ(isFinalStatus(c.status), c.final) << rawValue(c.status);
        EXPECT_EQ(isFailedStatus(c.status), c.failed) << rawValue(c.status);
        EXPECT_EQ(canRetry(c.status), c.retry) << rawValue(c.status);
        EXPECT_EQ(isProcessing(c.status), c.processing) << rawValue(c.status);
        EXPECT_EQ(isSuccessStatus(c.status), c.status == S::success);
        // Reading the raw value back must give the same status.
        EXPECT_EQ(fromString<S>(rawValue(c.status)), c.status);
    }
    // Raw values match exactly, so the upper-case name shown in reports is not accepted as input.
    EXPECT_EQ(fromString<S>("PENDING"), std::nullopt);
    EXPECT_EQ(description(S::pending),
              "ReportEventStatus{name='PENDING', displayName='等待处理', description='事件已创建，等待调度处理'}");
}

TEST(ReportSystemStatusTest, PredicatesAndDescription) {
    using S = ReportSystemStatus;
    // Runs through all the cases, so a status added later is checked too and must answer false to
    // both predicates.
    for (S status : allCases<S>()) {
        EXPECT_EQ(isRunning(status), status == S::running);
        EXPECT_EQ(isError(status), status == S::error);
    }
    // The raw value is the enumerator's own spelling, and NOT_INITIALIZED is a second name for the
    // same value.
    EXPECT_EQ(fromString<S>("notInitialized"), S::NOT_INITIALIZED);
    // The name appears here as the raw value, whereas an event status prints its name in upper
    // case.
    EXPECT_EQ(description(S::notInitialized),
              "ReportSystemStatus{name='notInitialized', displayName='未初始化', description='系统尚未初始化'}");
}

}  // namespace
}  // namespace qor
