/*
 * Turns an ordered list of arranged views into layout constraints that place them in a row or
 * column. A changed list, hidden flag or setting ends in rebuild(), which throws away the
 * constraints and spacing guides of the previous pass and makes them again from the current state.
 * One helper chains the views along the axis and another places them across it. Both append to
 * internal_, which rebuild() activates as one batch at the end.
 */
#include "qor/platform/ui/StackView.h"

#include <algorithm>
#include <cmath>

namespace qor::platform::ui {

namespace {

// Anchors along and across the stack's axis, for views and guides alike.
struct StackAxis {
    // True for a row, false for a column; it decides which edges and which dimension count as
    // along the axis.
    bool horizontal;

    ConstraintRef start(LayoutItem& i, LayoutItem& j, double c) const {
        return horizontal ? i.leadingAnchor().equalTo(j.leadingAnchor(), c) : i.topAnchor().equalTo(j.topAnchor(), c);
    }
    // Puts the start edge of next a gap after the end edge of prev: with a gap of 8, a view ending
    // at 50 is followed by one starting at 58.
    ConstraintRef follow(LayoutItem& next, LayoutItem& prev, double gap) const {
        return horizontal ? next.leadingAnchor().equalTo(prev.trailingAnchor(), gap)
                          : next.topAnchor().equalTo(prev.bottomAnchor(), gap);
    }
    ConstraintRef finish(LayoutItem& i, LayoutItem& j) const {
        return horizontal ? i.trailingAnchor().equalTo(j.trailingAnchor()) : i.bottomAnchor().equalTo(j.bottomAnchor());
    }
    DimensionAnchor along(LayoutItem& i) const { return horizontal ? i.widthAnchor() : i.heightAnchor(); }
    DimensionAnchor across(LayoutItem& i) const { return horizontal ? i.heightAnchor() : i.widthAnchor(); }
};

}  // namespace

StackView::StackView() = default;

StackView::StackView(std::vector<std::shared_ptr<View>> arranged) {
    for (auto& v : arranged) addArrangedSubview(std::move(v));
}

StackView::~StackView() {
    // With the flag set, willRemoveSubview and subviewContentSizeChanged return early, so those
    // callbacks do not rebuild a stack that is being destroyed.
    rebuilding_ = true;
    LayoutConstraint::deactivate(internal_);
}

void StackView::addArrangedSubview(std::shared_ptr<View> view) {
    insertArrangedSubview(std::move(view), arranged_.size());
}

void StackView::insertArrangedSubview(std::shared_ptr<View> view, std::size_t index) {
    if (!view || view.get() == this) return;
    auto existing = std::find(arranged_.begin(), arranged_.end(), view);
    // Taking out an earlier entry first turns the call into a move, so a view is arranged at most
    // once. In [A, B, C], inserting A at 2 gives [B, C, A]. Its custom spacing stays with it.
    if (existing != arranged_.end()) arranged_.erase(existing);
    // Clamped after the erase, as the list may be one shorter by now; an index past the end
    // appends.
    index = std::min(index, arranged_.size());
    arranged_.insert(arranged_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    if (view->superview() != this) {
        rebuilding_ = true;  // the subview is added before its constraints
        addSubview(view);
        rebuilding_ = false;
    }
    rebuild();
}

void StackView::removeArrangedSubview(const View& view) {
    auto it = std::find_if(arranged_.begin(), arranged_.end(), [&](const auto& v) { return v.get() == &view; });
    // Views that are not arranged are ignored, so willRemoveSubview can pass on any subview.
    if (it == arranged_.end()) return;
    arranged_.erase(it);
    // The map is keyed by address, so an entry left behind would apply to a later view that
    // happened to get the same address.
    customSpacing_.erase(&view);
    rebuild();
}

void StackView::willRemoveSubview(View& subview) {
    View::willRemoveSubview(subview);
    if (rebuilding_) return;
    // The view leaves arranged_ before the rebuild, so it gets no new constraints even if it still
    // names this stack as its superview.
    removeArrangedSubview(subview);
}

void StackView::subviewHiddenChanged(View& subview) {
    if (std::any_of(arranged_.begin(), arranged_.end(), [&](const auto& v) { return v.get() == &subview; })) rebuild();
}

// Proportional constraints carry content sizes as fixed numbers and go stale when a size changes;
// the other distributions store none.
void StackView::subviewContentSizeChanged(View& subview) {
    // Proportions follow the arranged views' content sizes.
    if (distribution_ != StackDistribution::fillProportionally || rebuilding_) return;
    if (std::any_of(arranged_.begin(), arranged_.end(), [&](const auto& v) { return v.get() == &subview; })) rebuild();
}

// Like the next three setters, this does nothing when the value is unchanged, so the existing
// constraints stay in place.
void StackView::setAxis(LayoutAxis a) {
    if (a == axis_) return;
    axis_ = a;
    rebuild();
}

void StackView::setAlignment(StackAlignment a) {
    if (a == alignment_) return;
    alignment_ = a;
    rebuild();
}

void StackView::setDistribution(StackDistribution d) {
    if (d == distribution_) return;
    distribution_ = d;
    rebuild();
}

void StackView::setSpacing(double s) {
    if (s == spacing_) return;
    spacing_ = s;
    rebuild();
}

void StackView::setCustomSpacing(double s, const View& after) {
    // The view need not be arranged yet. An entry for the last shown view has no effect until
    // another view follows it, since gaps are only read between two views.
    customSpacing_[&after] = s;
    rebuild();
}

double StackView::customSpacing(const View& after) const {
    auto it = customSpacing_.find(&after);
    return it == customSpacing_.end() ? spacing_ : it->second;
}

void StackView::rebuild() {
    // The old constraints go before the guides they refer to and before any new ones are active,
    // so the two sets never compete.
    LayoutConstraint::deactivate(internal_);
    internal_.clear();
    for (auto& g : spacers_) removeLayoutGuide(*g);
    spacers_.clear();

    std::vector<View*> shown;
    for (const auto& v : arranged_) {
        // A view that has moved to another parent can still be in arranged_; constraints are made
        // only for the stack's own subviews.
        if (!v->isHidden() && v->superview() == this) shown.push_back(v.get());
    }
    const StackAxis axis{axis_ == LayoutAxis::horizontal};
    // With nothing to show, the stack shrinks to zero both ways, at a priority low enough for
    // other constraints to give it a size.
    if (shown.empty()) {
        auto a = axis.along(*this).equalTo(0);
        auto b = axis.across(*this).equalTo(0);
        a->setPriority(fitPriority);
        b->setPriority(fitPriority);
        internal_ = {a, b};
        LayoutConstraint::activate(internal_);
        return;
    }
    // A single view has no gap to equalise, so it goes through appendFilling, which pins it to
    // both ends.
    if (distribution_ == StackDistribution::equalSpacing && shown.size() > 1) {
        appendEqualSpacing(shown);
    } else {
        appendFilling(shown);
    }
    appendAlignment(shown);
    LayoutConstraint::activate(internal_);
}

// Equal gaps of at least the spacing: a guide between each two views, all guides as long as the first.
void StackView::appendEqualSpacing(const std::vector<View*>& shown) {
    const StackAxis axis{axis_ == LayoutAxis::horizontal};
    auto& out = internal_;
    out.push_back(axis.start(*shown.front(), *this, 0));
    std::shared_ptr<LayoutGuide> first;
    // The guides take up the free length: three views 50 long in a stack 300 long leave 150, so
    // each of the two guides becomes 75.
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        auto g = std::make_shared<LayoutGuide>("stackSpacing");
        addLayoutGuide(g);
        spacers_.push_back(g);
        out.push_back(axis.follow(*g, *shown[i], 0));
        out.push_back(axis.follow(*shown[i + 1], *g, 0));
        // As the guides are all equal, the largest of these minimums holds for every gap: with 8
        // after one view and 20 after the next, both gaps are at least 20.
        out.push_back(axis.along(*g).atLeast(customSpacing(*shown[i])));
        if (first) {
            out.push_back(axis.along(*g).equalTo(axis.along(*first)));
        } else {
            first = g;
        }
        // Guides have no size across; keep them on the stack so they are fully placed.
        out.push_back(axis.horizontal ? g->topAnchor().equalTo(topAnchor())
                                      : g->leadingAnchor().equalTo(leadingAnchor()));
        out.push_back(axis.across(*g).equalTo(0));
    }
    out.push_back(axis.finish(*shown.back(), *this));
}

// End to end with the spacing between: as they are, all as long as the first, or each a share of the stack
// after the gaps in proportion to its own size.
void StackView::appendFilling(const std::vector<View*>& shown) {
    const StackAxis axis{axis_ == LayoutAxis::horizontal};
    auto& out = internal_;
    out.push_back(axis.start(*shown.front(), *this, 0));
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        out.push_back(axis.follow(*shown[i + 1], *shown[i], customSpacing(*shown[i])));
    }
    out.push_back(axis.finish(*shown.back(), *this));
    if (distribution_ == StackDistribution::fillEqually) {
        for (std::size_t i = 1; i < shown.size(); ++i) {
            out.push_back(axis.along(*shown[i]).equalTo(axis.along(*shown[0])));
        }
    } else if (distribution_ == StackDistribution::fillProportionally) {
        double total = 0;
        std::vector<double> sizes;
        for (View* v : shown) {
            const Size s = v->intrinsicContentSize();
            const double d = axis.horizontal ? s.width : s.height;
            // A view without a positive size counts as 0 and so gets a share of 0.
            sizes.push_back(d > 0 ? d : 0);
            total += sizes.back();
        }
        double gaps = 0;
        for (std::size_t i = 0; i + 1 < shown.size(); ++i) gaps += customSpacing(*shown[i]);
        // With no sizes at all there is nothing to divide by, and the views are only chained.
        if (total > 0) {
            for (std::size_t i = 0; i < shown.size(); ++i) {
                const double share = sizes[i] / total;
                // The gaps are taken off in the same proportion, so views and gaps add up to the
                // stack. Sizes 100 and 50 with a gap of 10 in a stack of 310 give 310 * 2/3 - 10 *
                // 2/3 = 200 and 100.
                auto c = axis.along(*shown[i]).equalToMultiple(axis.along(*this), share, -gaps * share);
                c->setPriority(proportionalPriority);
                out.push_back(c);
            }
        }
    }
}

// Across the axis: each view between the stack's two edges as the alignment says; a stack that does not fill
// hugs its largest view.
void StackView::appendAlignment(const std::vector<View*>& shown) {
    const StackAxis axis{axis_ == LayoutAxis::horizontal};
    const bool horizontal = axis.horizontal;
    auto& out = internal_;
    for (View* v : shown) {
        // The edges across the axis are top and bottom for a row, leading and trailing for a
        // column.
        const auto startEdge = [&](LayoutRelation r) {
            return horizontal
                       ? LayoutConstraint::make(*v, LayoutAttribute::top, r, this, LayoutAttribute::top, 1, 0)
                       : LayoutConstraint::make(*v, LayoutAttribute::leading, r, this, LayoutAttribute::leading, 1, 0);
        };
        const auto endEdge = [&](LayoutRelation r) {
            return horizontal
                       ? LayoutConstraint::make(*v, LayoutAttribute::bottom, r, this, LayoutAttribute::bottom, 1, 0)
                       : LayoutConstraint::make(*v, LayoutAttribute::trailing, r, this, LayoutAttribute::trailing, 1,
                                                0);
        };
        switch (alignment_) {
            case StackAlignment::fill:
                out.push_back(startEdge(LayoutRelation::equal));
                out.push_back(endEdge(LayoutRelation::equal));
                break;
            case StackAlignment::leading:
                out.push_back(startEdge(LayoutRelation::equal));
                // The end may fall short of the stack's edge but not pass it, which is what makes
                // the stack at least as large as the view.
                out.push_back(endEdge(LayoutRelation::atMost));
                break;
            case StackAlignment::trailing:
                out.push_back(startEdge(LayoutRelation::atLeast));
                out.push_back(endEdge(LayoutRelation::equal));
                break;
            case StackAlignment::center:
                out.push_back(horizontal ? v->centerYAnchor().equalTo(centerYAnchor())
                                         : v->centerXAnchor().equalTo(centerXAnchor()));
                out.push_back(startEdge(LayoutRelation::atLeast));
                out.push_back(endEdge(LayoutRelation::atMost));
                break;
        }
    }
    if (alignment_ != StackAlignment::fill) {
        // Pulls the stack towards zero until the edge constraints stop it: views 20 and 44 high in
        // a row leave it 44 high. Fill needs no such pull, because both edges of each view are
        // pinned.
        auto fit = axis.across(*this).equalTo(0);
        fit->setPriority(fitPriority);
        out.push_back(fit);
    }
}

}  // namespace qor::platform::ui
