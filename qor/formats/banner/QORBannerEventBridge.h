// Public: what a host hears of its banner, and the bridge that tells it.
#pragma once

#include <memory>
#include <optional>

#include "qor/display/QORAdReporter.h"
#include "qor/display/QORFormatEventBridge.h"
#include "qor/formats/banner/QORBannerDisplayModel.h"

namespace qor {

// What a host hears of its banner; every call has an empty default. Held weakly.
class QORBannerAdDelegate {
public:
    virtual ~QORBannerAdDelegate() = default;

    virtual void bannerAdDidShow(const QORBannerDisplayModel&) {}
    virtual void bannerAdDidAttach(const QORBannerDisplayModel&) {}
    virtual void bannerAdDidExpose(const QORBannerDisplayModel&) {}
    virtual void bannerAdDidClick(const QORBannerDisplayModel&, std::optional<platform::ui::Point>) {}
    virtual void bannerAdDidClose(const QORBannerDisplayModel&) {}
    virtual void bannerAdDidRefresh(const QORBannerDisplayModel&) {}
    virtual void bannerAdDidDetach(const QORBannerDisplayModel&) {}
    virtual void bannerAdDidDestroy(const QORBannerDisplayModel&) {}
    virtual void bannerAdDidFailAction(const QORBannerDisplayModel&, const QORError&) {}
    virtual void bannerAdDidFailRefresh(const QORBannerDisplayModel&, const QORError&) {}
};

// The banner-only events of a shown banner.
class QORBannerEventSink {
public:
    virtual ~QORBannerEventSink() = default;

    virtual bool onAttach(const QORBannerDisplayModel& model) = 0;
    virtual bool onDetach(const QORBannerDisplayModel& model) = 0;
    virtual bool onDestroy(const QORBannerDisplayModel& model) = 0;
    virtual bool onRefresh(const QORBannerDisplayModel& model) = 0;
    virtual void onRefreshFailed(const QORBannerDisplayModel& model, const QORError& error) = 0;
};

// A banner's reporter asks nothing beyond any ad reporter's, so the SDK object serves as one unchanged.
using QORBannerReporter = QORAdReporter;

// Turns a banner's display events into reports (with a banner report context) and tells the delegate the banner
// events. Decides nothing: the report coordinator lets events through. Main thread; no lock.
class QORBannerEventBridge final : public QORFormatEventBridge<QORBannerReporter, QORBannerAdDelegate>,
                                   public QORBannerEventSink {
public:
    QORBannerEventBridge(std::shared_ptr<QORBannerReporter> reporter, QORRequestContext requestContext,
                         QORWeakDelegate<QORBannerAdDelegate> delegate = {})
        : QORFormatEventBridge(std::move(reporter), std::move(requestContext), std::move(delegate), QORAdType::banner) {
    }

    // Diagnostics and a warning line; no report, no delegate.
    void onActionFailed(const QORAdDisplayModel& model, const QORError& error) override {
        recordActionFailure(model, error, "banner", "bannerBridge");
    }

    // Delegate only; always true.
    bool onAttach(const QORBannerDisplayModel& model) override;
    bool onDetach(const QORBannerDisplayModel& model) override;
    bool onDestroy(const QORBannerDisplayModel& model) override;
    bool onRefresh(const QORBannerDisplayModel& model) override;
    void onRefreshFailed(const QORBannerDisplayModel& model, const QORError& error) override;

    void notifyExpose(const QORBannerDisplayModel& model);
    void notifyClick(const QORBannerDisplayModel& model, std::optional<platform::ui::Point> point);
    void notifyClose(const QORBannerDisplayModel& model);
    void notifyActionFailure(const QORBannerDisplayModel& model, const QORError& error);
};

}  // namespace qor
