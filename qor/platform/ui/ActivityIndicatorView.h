// Internal: a spinner.
#pragma once

#include <memory>

#include "qor/platform/ui/View.h"

namespace qor::platform::ui {

class ShapeLayer;

enum class ActivityIndicatorStyle { medium, large };

// A spinner: an open ring that turns while animating (an endless rotation of its ring layer under
// `spinAnimationKey`). It starts stopped; with hidesWhenStopped (the default) a stopped spinner is hidden and
// starting it shows it. Its natural size is 20 points square, 37 for the large style.
class ActivityIndicatorView : public View {
public:
    static constexpr const char* spinAnimationKey = "spin";

    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::medium);

    ActivityIndicatorStyle style() const { return style_; }
    void setStyle(ActivityIndicatorStyle style);
    Color color() const { return color_; }
    void setColor(const Color& color);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    // Takes effect at once: a stopped spinner hides or shows.
    void setHidesWhenStopped(bool hides);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }

    // The layer that draws the ring and turns.
    ShapeLayer& ringLayer() const { return *ring_; }

    Size intrinsicContentSize() const override;
    void layoutSubviews() override;
    std::optional<std::string> debugText() const override;

private:
    void updateRing();

    ActivityIndicatorStyle style_;
    Color color_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
    std::shared_ptr<ShapeLayer> ring_;
};

}  // namespace qor::platform::ui
