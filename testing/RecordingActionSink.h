// Internal: an event sink that writes down what the click chain tells it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/display/QORAdEventSink.h"

namespace qor::testkit {

// An ad's event sink that writes down what the click chain tells it: "click b1", "open b1" (action tracking),
// "deeplink b1 true", "failed b1 invalidTrackingURL". Lines go to a shared list that outlives the sink.
class RecordingActionSink : public QORAdEventSink {
public:
    explicit RecordingActionSink(bool allowsClicks = true, std::shared_ptr<std::vector<std::string>> lines =
                                                               std::make_shared<std::vector<std::string>>())
        : lines(std::move(lines)), allowsClicks_(allowsClicks) {}

    std::shared_ptr<std::vector<std::string>> lines;

    bool onDisplay(const QORAdDisplayModel& model) override { return note("display", model); }
    bool onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point>) override {
        note("click", model);
        return allowsClicks_;
    }
    bool onClose(const QORAdDisplayModel& model) override { return note("close", model); }
    void onDeeplinkResult(const QORAdDisplayModel& model, bool success) override {
        note("deeplink", model, success ? "true" : "false");
    }
    void onActionFailed(const QORAdDisplayModel& model, const QORError& error) override {
        note("failed", model, std::string(toString(error.code)));
    }

protected:
    bool note(const char* what, const QORAdDisplayModel& model, const std::string& detail = {}) {
        std::string line = std::string(what) + " " + model.bidId;
        if (!detail.empty()) line += " " + detail;
        lines->push_back(std::move(line));
        return true;
    }

private:
    bool allowsClicks_;
};

// The same, taking action-tracking events too ("download b1").
class RecordingActionTrackingSink final : public RecordingActionSink, public QORActionTrackingEventSink {
public:
    using RecordingActionSink::RecordingActionSink;

    bool onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) override {
        return note(std::string(toString(event)).c_str(), model);
    }
};

}  // namespace qor::testkit
