// Public: the host's delegate of a shown poster.
#pragma once

#include <optional>

#include "qor/diagnostics/QORError.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/platform/ui/Rect.h"

namespace qor {

// The host's delegate of a shown poster, held weakly. Main thread. A poster tells no exposure.
class QORPosterAdDelegate {
public:
    virtual ~QORPosterAdDelegate() = default;

    virtual void posterAdDidRender(const QORAdDisplayModel& model) = 0;
    // `point`: where the tap landed in the poster view, when known.
    virtual void posterAdDidClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) = 0;
    virtual void posterAdDidClose(const QORAdDisplayModel& model) = 0;
    // The poster could not be shown (no image, an image that failed) or its action failed.
    virtual void posterAd(const QORAdDisplayModel& model, const QORError& didFailAction) = 0;
};

}  // namespace qor
