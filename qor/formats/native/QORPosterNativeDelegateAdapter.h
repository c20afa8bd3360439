// Internal: lets a poster's native-speaking bridge reach the host's poster delegate.
#pragma once

#include <memory>
#include <optional>

#include "qor/diagnostics/QORWeakDelegate.h"
#include "qor/display/QORNativeAdViewDelegate.h"
#include "qor/formats/native/QORPosterAdDelegate.h"

namespace qor {

// Lets a poster's display event bridge, which speaks the native delegate, reach the host's poster delegate: render,
// click, close and action failures pass on with the same model; exposure does not. The host's delegate is held
// weakly: once it is gone every call does nothing. The poster view keeps the adapter for its binding, since the
// bridge holds it only weakly.
class QORPosterNativeDelegateAdapter final : public QORNativeAdViewDelegate {
public:
    explicit QORPosterNativeDelegateAdapter(QORWeakDelegate<QORPosterAdDelegate> delegate)
        : delegate_(std::move(delegate)) {}

    void nativeAdViewDidRender(const QORAdDisplayModel& model) override;
    void nativeAdViewDidExpose(const QORAdDisplayModel& model) override;
    void nativeAdViewDidClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) override;
    void nativeAdViewDidClose(const QORAdDisplayModel& model) override;
    void nativeAdView(const QORAdDisplayModel& model, const QORError& didFailAction) override;

    std::shared_ptr<QORPosterAdDelegate> delegate() const { return delegate_.peek(); }

private:
    const QORWeakDelegate<QORPosterAdDelegate> delegate_;
};

}  // namespace qor
