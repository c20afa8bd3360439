// Internal: reporters that write down every report.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qor/display/QORAdReporter.h"
#include "qor/display/QORNativeAdViewDelegate.h"
#include "qor/display/QORSplashReporter.h"
#include "qor/display/QORVideoReporter.h"
#include "qor/reporting/QORAdReportContext.h"

namespace qor::testkit {

// Writes each call down as one line: the call, the bid id, then what came with it, e.g.
// "exposure b1 native", "click b1 native (10, 20)", "deeplink b1 native success", "video b1 video firstQuartile".
// The forms without a context write "-" where the ad type goes.
class ReportJournal {
public:
    std::vector<std::string> lines;

    void note(const char* call, const Bid& bid, const QORAdReportContext* context, const std::string& detail = {}) {
        std::string line = std::string(call) + " " + bid.id.value_or("<none>") + " " +
                           (context ? std::string(toString(context->adType())) : "-");
        if (!detail.empty()) line += " " + detail;
        lines.push_back(std::move(line));
    }
    static std::string pointText(std::optional<platform::ui::Point> point) {
        if (!point) return "nopoint";
        return "(" + std::to_string(static_cast<long>(point->x)) + ", " + std::to_string(static_cast<long>(point->y)) +
               ")";
    }
};

// Writes down the eight reports every reporter has, on top of `Base` (a reporter interface).
template <class Base>
class RecordingReporterOf : public Base, public ReportJournal {
public:
    void reportExposure(const Bid& bid) override { note("exposure", bid, nullptr); }
    void reportExposure(const Bid& bid, const QORAdReportContext& context) override { note("exposure", bid, &context); }
    void reportClick(const Bid& bid, std::optional<platform::ui::Point> point) override {
        note("click", bid, nullptr, pointText(point));
    }
    void reportClick(const Bid& bid, const QORAdReportContext& context,
                     std::optional<platform::ui::Point> point) override {
        note("click", bid, &context, pointText(point));
    }
    void reportClose(const Bid& bid) override { note("close", bid, nullptr); }
    void reportClose(const Bid& bid, const QORAdReportContext& context) override { note("close", bid, &context); }
    void reportDeeplinkResult(const Bid& bid, bool success) override {
        note("deeplink", bid, nullptr, success ? "success" : "failure");
    }
    void reportDeeplinkResult(const Bid& bid, const QORAdReportContext& context, bool success) override {
        note("deeplink", bid, &context, success ? "success" : "failure");
    }
};

// Reports only the events every reporter has.
using RecordingAdReporter = RecordingReporterOf<QORAdReporter>;

// Reports video, splash-skip and action-tracking events as well, as the SDK object does.
class RecordingVideoReporter final : public RecordingReporterOf<QORSplashReporter>, public QORActionTrackingReporter {
public:
    void reportVideoEvent(const Bid& bid, QORVideoEvent event) override {
        note("video", bid, nullptr, std::string(toString(event)));
    }
    void reportVideoEvent(const Bid& bid, const QORAdReportContext& context, QORVideoEvent event) override {
        note("video", bid, &context, std::string(toString(event)));
    }
    void reportActionTrackingEvent(const Bid& bid, const QORAdReportContext& context, QORTrackingEvent event) override {
        note("action", bid, &context, std::string(toString(event)));
    }
    void reportSplashSkip(const Bid& bid) override { note("splashSkip", bid, nullptr); }
    void reportSplashSkip(const Bid& bid, const QORAdReportContext& context) override {
        note("splashSkip", bid, &context);
    }
};

// A host delegate that writes down what it hears, as "render b1", "click b1 (10, 20)", "fail b1 unknown".
class RecordingNativeAdViewDelegate : public QORNativeAdViewDelegate {
public:
    std::vector<std::string> lines;

    void nativeAdViewDidRender(const QORAdDisplayModel& model) override { lines.push_back("render " + model.bidId); }
    void nativeAdViewDidExpose(const QORAdDisplayModel& model) override { lines.push_back("expose " + model.bidId); }
    void nativeAdViewDidClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) override {
        lines.push_back("click " + model.bidId + " " + ReportJournal::pointText(point));
    }
    void nativeAdViewDidClose(const QORAdDisplayModel& model) override { lines.push_back("close " + model.bidId); }
    void nativeAdView(const QORAdDisplayModel& model, const QORError& error) override {
        lines.push_back("fail " + model.bidId + " " + std::string(toString(error.code)));
    }
};

}  // namespace qor::testkit
