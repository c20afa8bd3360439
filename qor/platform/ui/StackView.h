// Internal: lays out its views in a row or column.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/LayoutGuide.h"
#include "qor/platform/ui/View.h"

namespace qor::platform::ui {

enum class StackAlignment { fill, leading, center, trailing };
enum class StackDistribution { fill, fillEqually, fillProportionally, equalSpacing };

// Lays out its arranged subviews in a row or column with constraints of its own, rebuilt whenever the arranged
// views, their hidden flags or the stack's settings change. Hidden arranged views drop out of the row and take
// their spacing with them.
//
// Along the axis: fill chains the views edge to edge with the spacing, sized by their content (hugging and
// compression resistance); fill equally gives every view the same size; fill proportionally sizes them in
// proportion to their intrinsic sizes (priority 999); equal spacing keeps the views at their content size and
// makes the gaps equal (at least the spacing). Across: fill pins both edges; leading, centre and trailing place
// each view inside the stack, which hugs its largest view (priority 49) unless constrained otherwise.
class StackView : public View {
public:
    static constexpr double fitPriority = 49;
    static constexpr double proportionalPriority = 999;

    StackView();
    explicit StackView(std::vector<std::shared_ptr<View>> arranged);
    ~StackView() override;

    const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
    // Adds the view as a subview too, placed by constraints.
    void addArrangedSubview(std::shared_ptr<View> view);
    void insertArrangedSubview(std::shared_ptr<View> view, std::size_t index);
    // Stops arranging the view; it stays a subview (remove it from its superview to take it out).
    void removeArrangedSubview(const View& view);

    LayoutAxis axis() const { return axis_; }
    void setAxis(LayoutAxis a);
    StackAlignment alignment() const { return alignment_; }
    void setAlignment(StackAlignment a);
    StackDistribution distribution() const { return distribution_; }
    void setDistribution(StackDistribution d);
    double spacing() const { return spacing_; }
    void setSpacing(double s);
    // Spacing after one arranged view instead of the stack's spacing.
    void setCustomSpacing(double s, const View& after);
    double customSpacing(const View& after) const;

    // The constraints the stack made, for inspection.
    const std::vector<ConstraintRef>& arrangementConstraints() const { return internal_; }

protected:
    void subviewHiddenChanged(View& subview) override;
    void willRemoveSubview(View& subview) override;
    void subviewContentSizeChanged(View& subview) override;

private:
    void rebuild();
    void appendEqualSpacing(const std::vector<View*>& shown);
    void appendFilling(const std::vector<View*>& shown);
    void appendAlignment(const std::vector<View*>& shown);

    std::vector<std::shared_ptr<View>> arranged_;
    std::vector<ConstraintRef> internal_;
    std::vector<std::shared_ptr<LayoutGuide>> spacers_;
    std::map<const View*, double> customSpacing_;
    LayoutAxis axis_ = LayoutAxis::horizontal;
    StackAlignment alignment_ = StackAlignment::fill;
    StackDistribution distribution_ = StackDistribution::fill;
    double spacing_ = 0;
    bool rebuilding_ = false;
};

}  // namespace qor::platform::ui
