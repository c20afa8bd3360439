#include "qor/views/QORFullScreenVideoContainerViewController.h"

#include <utility>

#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/View.h"
#include "qor/util/QORMainThread.h"
#include "qor/views/QORVideoAdView.h"

namespace qor {

QORFullScreenVideoDismissDelegateAdapter::QORFullScreenVideoDismissDelegateAdapter(
    std::weak_ptr<platform::ui::ViewController> container, QORWeakDelegate<QORVideoAdViewDelegate> delegate)
    : container_(std::move(container)), delegate_(std::move(delegate)) {}

void QORFullScreenVideoDismissDelegateAdapter::videoAdViewDidRender(const QORVideoAdData& ad) {
    if (const auto delegate = delegate_.forEvent("videoAdViewDidRender", ad.bidId)) delegate->videoAdViewDidRender(ad);
}

void QORFullScreenVideoDismissDelegateAdapter::videoAdViewDidClick(const QORVideoAdData& ad,
                                                                   std::optional<platform::ui::Point> point) {
    if (const auto delegate = delegate_.forEvent("videoAdViewDidClick", ad.bidId)) {
        delegate->videoAdViewDidClick(ad, point);
    }
}

void QORFullScreenVideoDismissDelegateAdapter::videoAdViewDidClose(const QORVideoAdData& ad) {
    if (const auto delegate = delegate_.forEvent("videoAdViewDidClose", ad.bidId)) delegate->videoAdViewDidClose(ad);
    dismissContainer();
}

void QORFullScreenVideoDismissDelegateAdapter::dismissContainer() const {
    runOnMainAsync([container = container_] {
        if (const auto controller = container.lock()) controller->dismiss(false);
    });
}

void QORFullScreenVideoDismissDelegateAdapter::videoAdViewDidStart(const QORVideoAdData& ad) {
    if (const auto delegate = delegate_.forEvent("videoAdViewDidStart", ad.bidId)) delegate->videoAdViewDidStart(ad);
}

void QORFullScreenVideoDismissDelegateAdapter::videoAdViewDidComplete(const QORVideoAdData& ad) {
    if (const auto delegate = delegate_.forEvent("videoAdViewDidComplete", ad.bidId)) {
        delegate->videoAdViewDidComplete(ad);
    }
}

void QORFullScreenVideoDismissDelegateAdapter::videoAdViewDidSkip(const QORVideoAdData& ad) {
    if (const auto delegate = delegate_.forEvent("videoAdViewDidSkip", ad.bidId)) delegate->videoAdViewDidSkip(ad);
}

void QORFullScreenVideoDismissDelegateAdapter::videoAdViewDidFailPlayback(const QORVideoAdData& ad,
                                                                          const QORError& error) {
    if (const auto delegate = delegate_.forEvent("videoAdViewDidFailPlayback", ad.bidId)) {
        delegate->videoAdViewDidFailPlayback(ad, error);
    }
}

void QORFullScreenVideoDismissDelegateAdapter::videoAdViewDidFailAction(const QORVideoAdData& ad,
                                                                        const QORError& error) {
    if (const auto delegate = delegate_.forEvent("videoAdViewDidFailAction", ad.bidId)) {
        delegate->videoAdViewDidFailAction(ad, error);
    }
}

QORFullScreenVideoContainerViewController::QORFullScreenVideoContainerViewController(
    QORVideoAdData model, AdViewBuilder builder, std::weak_ptr<QORVideoAdViewDelegate> delegate,
    QORExposureConfig exposureConfig)
    : model_(std::move(model)),
      builder_(std::move(builder)),
      delegate_(std::move(delegate)),
      exposureConfig_(exposureConfig) {}

QORFullScreenVideoContainerViewController::~QORFullScreenVideoContainerViewController() { destroy(); }

std::shared_ptr<QORFullScreenVideoContainerViewController> QORFullScreenVideoContainerViewController::present(
    platform::ui::ViewController& presenter, QORVideoAdData model, AdViewBuilder builder,
    std::weak_ptr<QORVideoAdViewDelegate> delegate, QORExposureConfig exposureConfig) {
    auto container = std::make_shared<QORFullScreenVideoContainerViewController>(std::move(model), std::move(builder),
                                                                                 std::move(delegate), exposureConfig);
    container->setModalPresentationStyle(platform::ui::ModalPresentationStyle::fullScreen);
    container->setModalTransitionStyle(platform::ui::ModalTransitionStyle::crossDissolve);
    presenter.present(container, false);
    return container;
}

void QORFullScreenVideoContainerViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view().setBackgroundColor(platform::ui::Color::black());
    delegateAdapter_ = std::make_shared<QORFullScreenVideoDismissDelegateAdapter>(
        std::static_pointer_cast<platform::ui::ViewController>(shared_from_this()), delegate_);
    if (!builder_) return;
    adView_ = runOnMainSync([&] { return builder_(model_, view(), delegateAdapter_, exposureConfig_); });
    if (!adView_) return;
    // A binding abandoned before any report still has to leave the screen when closed.
    adView_->onClosedWithoutReport = [adapter = std::weak_ptr(delegateAdapter_)] {
        if (const auto live = adapter.lock()) live->dismissContainer();
    };
}

void QORFullScreenVideoContainerViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // Covered by another presentation it stays; dismissed after its close it has nothing left to end.
    if (isBeingDismissed() && adView_) adView_->finishDismissedByHost();
}

void QORFullScreenVideoContainerViewController::destroy() {
    if (adView_) {
        adView_->finishDismissedByHost();
        adView_->prepareForReuse();
        adView_->onClosedWithoutReport = nullptr;
        adView_->removeFromSuperview();
    }
    adView_.reset();
    delegateAdapter_.reset();
}

}  // namespace qor
