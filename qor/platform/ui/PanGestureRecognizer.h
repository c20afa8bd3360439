// Public: recognises a dragging finger.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "qor/platform/ui/GestureRecognizer.h"

namespace qor::platform::ui {

// Begins once the fingers moved 10 points from where they came down, then reports each move until they lift.
// Translation runs from the touch-down point; velocity comes from the two latest samples, in points per second
// of the touches' timestamps.
class PanGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double hysteresis = 10;
    using GestureRecognizer::GestureRecognizer;

    std::size_t minimumNumberOfTouches() const { return minTouches_; }
    void setMinimumNumberOfTouches(std::size_t n) { minTouches_ = n < 1 ? 1 : n; }
    std::size_t maximumNumberOfTouches() const { return maxTouches_; }
    void setMaximumNumberOfTouches(std::size_t n) { maxTouches_ = n; }
    bool isContinuous() const override { return true; }

    // In `view`'s coordinate system; none means the window.
    Point translation(const View* view) const;
    void setTranslation(Point translation, const View* view);
    Point velocity(const View* view) const;

protected:
    void touchesBegan(const std::vector<Touch*>& touches) override;
    void touchesMoved(const std::vector<Touch*>& touches) override;
    void touchesEnded(const std::vector<Touch*>& touches) override;
    void reset() override;

private:
    struct Sample {
        Point location;
        double time = 0;
    };
    void addSample(const std::vector<Touch*>& touches);
    Point windowVectorToView(Point v, const View* view) const;

    std::size_t minTouches_ = 1;
    std::size_t maxTouches_ = std::numeric_limits<std::size_t>::max();
    bool started_ = false;
    Point start_{};
    Point current_{};
    std::vector<Sample> samples_;
};

}  // namespace qor::platform::ui
