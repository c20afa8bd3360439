// Internal: a small card naming the reward, for hosts' own rewarded chrome.
#pragma once

#include <memory>

#include "qor/formats/rewarded/QORRewardedVideoDisplayModel.h"
#include "qor/platform/ui/View.h"

namespace qor {

namespace platform::ui {
class Label;
}

// A small dark card naming the reward ("奖励", then "<name> x<amount>"), for hosts' own rewarded chrome.
class QORRewardedVideoRewardInfoView final : public platform::ui::View {
public:
    explicit QORRewardedVideoRewardInfoView(const platform::ui::Rect& frame = {});

    void bind(const QORRewardedInfo& reward);

    platform::ui::Label& titleLabel() const { return *titleLabel_; }
    platform::ui::Label& valueLabel() const { return *valueLabel_; }

private:
    void setupViews();

    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Label> valueLabel_;
};

}  // namespace qor
