// Internal: a reporter and delegate that write down a rewarded show, for tests.
#pragma once

#include <string>
#include <vector>

#include "qor/formats/rewarded/QORRewardedVideoEventBridge.h"
#include "qor/reporting/QORAdReportContext.h"
#include "testing/RecordingAdReporter.h"

namespace qor::rewarded_testing {

// Writes every report down as RecordingVideoReporter does, rewards as "reward <bid> rewardedVideo".
class RecordingRewardedReporter final : public testkit::RecordingReporterOf<QORRewardedVideoReporter>,
                                        public QORActionTrackingReporter {
public:
    // The overloads without a context hand note a null pointer, those with one its address, so the
    // two kinds of call stay distinct.
    void reportVideoEvent(const Bid& bid, QORVideoEvent event) override {
        note("video", bid, nullptr, std::string(toString(event)));
    }
    void reportVideoEvent(const Bid& bid, const QORAdReportContext& context, QORVideoEvent event) override {
        note("video", bid, &context, std::string(toString(event)));
    }
    // Reward calls carry no event, so note gets no detail text for them.
    void reportRewardEarned(const Bid& bid) override { note("reward", bid, nullptr); }
    void reportRewardEarned(const Bid& bid, const QORAdReportContext& context) override {
        note("reward", bid, &context);
    }
    // Comes from the second base class but goes through the same note, so one object can take the
    // place of both reporters and keep their calls in one record.
    void reportActionTrackingEvent(const Bid& bid, const QORAdReportContext& context, QORTrackingEvent event) override {
        note("action", bid, &context, std::string(toString(event)));
    }
};

// Writes down what the host hears: "cache", "show", "expose", "click", "start", "complete", "skip",
// "reward <id>", "close", "finish <reason>", "failAction <code>", "failPlayback <code>".
class RecordingRewardedDelegate final : public QORRewardedVideoAdDelegate {
public:
    // One entry for each call, in the order of arrival. Tests compare it whole, or clear it
    // between shows.
    std::vector<std::string> lines;

    // The model is ignored here and in the calls below, so a line does not tell which bid it
    // belongs to; a test with several shows has to clear lines or look at the last one.
    void rewardedVideoDidCache(const QORRewardedVideoDisplayModel&) override { lines.push_back("cache"); }
    void rewardedVideoDidShow(const QORRewardedVideoDisplayModel&) override { lines.push_back("show"); }
    void rewardedVideoDidExpose(const QORRewardedVideoDisplayModel&) override { lines.push_back("expose"); }
    // The point of the click is dropped as well.
    void rewardedVideoDidClick(const QORRewardedVideoDisplayModel&, std::optional<platform::ui::Point>) override {
        lines.push_back("click");
    }
    void rewardedVideoDidStart(const QORRewardedVideoDisplayModel&) override { lines.push_back("start"); }
    void rewardedVideoDidComplete(const QORRewardedVideoDisplayModel&) override { lines.push_back("complete"); }
    void rewardedVideoDidSkip(const QORRewardedVideoDisplayModel&) override { lines.push_back("skip"); }
    void rewardedVideoDidEarnReward(const QORRewardedVideoDisplayModel&, const QORRewardedInfo& reward) override {
        // The id comes from the reward, not the model: a completed show of bid "s-full" gives
        // "reward s-full".
        lines.push_back("reward " + reward.rewardId);
    }
    // Apart from the finish: a tap on close after the video gives "close" and then "finish
    // closedByUser".
    void rewardedVideoDidClose(const QORRewardedVideoDisplayModel&) override { lines.push_back("close"); }
    void rewardedVideoDidFinish(const QORRewardedVideoDisplayModel&, QORRewardedVideoFinishReason reason) override {
        lines.push_back("finish " + std::string(toString(reason)));
    }
    void rewardedVideoDidFailAction(const QORRewardedVideoDisplayModel&, const QORError& error) override {
        // Only the code is kept; the error's descriptions are not part of the line.
        lines.push_back("failAction " + std::string(toString(error.code)));
    }
    void rewardedVideoDidFailPlayback(const QORRewardedVideoDisplayModel&, const QORError& error) override {
        // The prefix keeps a playback failure apart from an action failure with the same code.
        lines.push_back("failPlayback " + std::string(toString(error.code)));
    }
};

}  // namespace qor::rewarded_testing
