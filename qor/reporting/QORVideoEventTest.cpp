/*
 * Compares the video event mappings with a table written out by hand, then checks that tracking
 * event names convert both ways and that SDK errors compare by kind and content.
 */
#include "qor/reporting/QORVideoEvent.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "qor/diagnostics/QORSDKError.h"

namespace qor {
namespace {

TEST(QORVideoEventTest, MapsToReportAndTrackingEvents) {
    using R = ReportEventType;
    using T = QORTrackingEvent;
    // The pairs are spelled out because reportEventType works by position: start is 0 + 11 = 11
    // and resume 10 + 11 = 21. Reordering either enum without the other would shift the results
    // and fail here.
    const std::vector<std::tuple<QORVideoEvent, R, T>> rows = {
        {QORVideoEvent::start, R::videoStart, T::playStart},
        {QORVideoEvent::firstQuartile, R::videoFirstQuartile, T::videoFirstQuartile},
        {QORVideoEvent::midpoint, R::videoMidpoint, T::videoMidpoint},
        {QORVideoEvent::thirdQuartile, R::videoThirdQuartile, T::videoThirdQuartile},
        {QORVideoEvent::end, R::videoEnd, T::playComplete},
        {QORVideoEvent::skip, R::videoSkip, T::playSkip},
        {QORVideoEvent::error, R::videoError, T::videoError},
        {QORVideoEvent::mute, R::videoMute, T::videoMute},
        {QORVideoEvent::unmute, R::videoUnmute, T::videoUnmute},
        {QORVideoEvent::pause, R::videoPause, T::videoPause},
        {QORVideoEvent::resume, R::videoResume, T::videoResume},
    };
    // A video event added without a row here fails on the count.
    ASSERT_EQ(rows.size(), allCases<QORVideoEvent>().size());
    for (const auto& [video, report, tracking] : rows) {
        EXPECT_EQ(reportEventType(video), report);
        EXPECT_EQ(trackingEvent(video), tracking);
        EXPECT_NE(trackingEvent(video), T::playClose);
    }
    // The video report events are positions 11 to 21 of the report vocabulary.
    EXPECT_EQ(static_cast<int>(R::videoStart), 11);
    EXPECT_EQ(static_cast<int>(R::videoResume), 21);
    // Pins loss as the last report event, its position being one less than the count.
    EXPECT_EQ(static_cast<int>(R::loss) + 1, static_cast<int>(allCases<ReportEventType>().size()));
}

TEST(QORVideoEventTest, TrackingEventRawValuesRoundTrip) {
    for (auto event : allCases<QORTrackingEvent>()) EXPECT_EQ(fromString<QORTrackingEvent>(toString(event)), event);
    EXPECT_EQ(toString(QORTrackingEvent::videoThirdQuartile), "videoThirdQuartile");
    EXPECT_EQ(toString(QORTrackingEvent::loss), "loss");
    // A name that matches no event gives an empty optional.
    EXPECT_FALSE(fromString<QORTrackingEvent>("Show").has_value());
}

TEST(QORVideoEventTest, SDKErrorEqualityIsByCaseAndPayload) {
    // The same text under two kinds is unequal, and so is one kind with two texts. For network
    // errors the comparison reaches into the wrapped error, so transport and requestBuild differ
    // although both carry "x".
    EXPECT_NE(QORSDKError::invalidConfiguration("A"), QORSDKError::service("A"));
    EXPECT_NE(QORSDKError::invalidConfiguration("A"), QORSDKError::invalidConfiguration("B"));
    EXPECT_EQ(QORSDKError::notInitialized(), QORSDKError::notInitialized());
    EXPECT_EQ(QORSDKError::network(NetworkError::transport("x")), QORSDKError::network(NetworkError::transport("x")));
    EXPECT_NE(QORSDKError::network(NetworkError::transport("x")),
              QORSDKError::network(NetworkError::requestBuild("x")));
}

}  // namespace
}  // namespace qor
