// Internal: a video delegate that writes the host's calls into a journal.
#pragma once

#include <optional>
#include <string>

#include "qor/video/QORVideoAdViewDelegate.h"
#include "testing/RecordingAdReporter.h"

namespace qor::testkit {

// Writes the host's calls into a reporter's journal ("didStart v1", "didClick v1 (10, 20)"), so reports and
// delegate calls show in one order.
class RecordingVideoAdViewDelegate final : public QORVideoAdViewDelegate {
public:
    explicit RecordingVideoAdViewDelegate(ReportJournal& journal) : journal_(journal) {}
    void videoAdViewDidCache(const QORVideoAdData& ad) override { add("didCache", ad); }
    void videoAdViewDidRender(const QORVideoAdData& ad) override { add("didRender", ad); }
    void videoAdViewDidClick(const QORVideoAdData& ad, std::optional<platform::ui::Point> point) override {
        add("didClick", ad, " " + ReportJournal::pointText(point));
    }
    void videoAdViewDidClose(const QORVideoAdData& ad) override { add("didClose", ad); }
    void videoAdViewDidStart(const QORVideoAdData& ad) override { add("didStart", ad); }
    void videoAdViewDidComplete(const QORVideoAdData& ad) override { add("didComplete", ad); }
    void videoAdViewDidSkip(const QORVideoAdData& ad) override { add("didSkip", ad); }
    void videoAdViewDidFailPlayback(const QORVideoAdData& ad, const QORError& error) override {
        add("didFailPlayback", ad, " " + error.debugDescription);
    }
    void videoAdViewDidFailAction(const QORVideoAdData& ad, const QORError&) override { add("didFailAction", ad); }

private:
    void add(const char* call, const QORVideoAdData& ad, const std::string& detail = {}) {
        journal_.lines.push_back(std::string(call) + " " + ad.bidId + detail);
    }
    ReportJournal& journal_;
};

}  // namespace qor::testkit
