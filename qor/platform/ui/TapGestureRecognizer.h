// Internal: recognises taps.
#pragma once

#include <map>

#include "qor/platform/ui/GestureRecognizer.h"

namespace qor::platform::ui {

// Recognises when the required number of fingers lift without having moved more than 10 points, on the
// required tap of a quick series.
class TapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double allowableMovement = 10;
    using GestureRecognizer::GestureRecognizer;

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int n) { tapsRequired_ = n < 1 ? 1 : n; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n < 1 ? 1 : n; }
    bool isContinuous() const override { return false; }

protected:
    void touchesBegan(const std::vector<Touch*>& touches) override;
    void touchesMoved(const std::vector<Touch*>& touches) override;
    void touchesEnded(const std::vector<Touch*>& touches) override;
    void reset() override;

private:
    int tapsRequired_ = 1;
    int touchesRequired_ = 1;
    std::map<const Touch*, Point> starts_;
    std::size_t mostTouches_ = 0;
};

}  // namespace qor::platform::ui
