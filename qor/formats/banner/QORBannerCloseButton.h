// Public: the banner's close control.
#pragma once

#include "qor/platform/ui/Rect.h"
#include "qor/views/QORAdCloseButton.h"

namespace qor {

// The banner's close control: the shared close disc whose "xmark" symbol grows with the banner's height, from
// 11 points up to 18.
class QORBannerCloseButton final : public QORAdCloseButton {
public:
    explicit QORBannerCloseButton(const platform::ui::Rect& frame = {}) : QORAdCloseButton(frame) {}

    void layoutSubviews() override;
    double symbolSize() const { return symbolSize_; }

private:
    double symbolSize_ = 0;
};

}  // namespace qor
