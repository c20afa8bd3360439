// Internal: the constraint system of one view tree.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "qor/platform/ui/EdgeInsets.h"
#include "qor/platform/ui/LayoutAnchor.h"
#include "qor/platform/ui/Rect.h"
#include "qor/platform/ui/layout/Solver.h"

namespace qor::platform::ui {

class LayoutConstraint;
class LayoutGuide;
class LayoutItem;
class View;

// The constraint system of one view tree, owned by the tree's root view (a window, or a detached subtree).
// Each placed item has four variables in the root's coordinate space (left, top, width, height; bounds origins
// of scrolling views do not shift it). Views placed by their frame are pinned to it, safe-area guides to their
// view's insets, views with an intrinsic size get hugging and compression-resistance constraints. Changes are
// applied to the solver incrementally; a change of the tree's shape rebuilds it on the next solve.
class LayoutEngine {
public:
    explicit LayoutEngine(View& root);
    ~LayoutEngine();
    LayoutEngine(const LayoutEngine&) = delete;
    LayoutEngine& operator=(const LayoutEngine&) = delete;

    // The tree changed shape: rebuild everything on the next solve.
    void invalidate();
    void constraintActivated(LayoutConstraint& c);
    void constraintDeactivated(LayoutConstraint& c);
    void constraintChanged(LayoutConstraint& c);
    void intrinsicContentSizeChanged(View& v);
    // A frame-placed view moved or resized, or safe-area insets may have changed.
    void geometryChanged() { pinsDirty_ = true; }

    // Brings the solution up to date and marks the views whose subviews or guides moved as needing layout.
    void solveIfNeeded();
    bool isDirty() const { return needsRebuild_ || pinsDirty_ || dirty_; }

    // The solved rectangle of an item the engine places, in the root's coordinates.
    std::optional<Rect> solvedRect(const LayoutItem& item) const;
    // Where a view's origin lies in the root's coordinates.
    Point engineOrigin(const View& v) const;
    std::size_t userConstraintCount() const { return added_.size(); }

private:
    struct Record;
    struct PinTarget {
        const Record* anchor = nullptr;
        Point offset;
        std::optional<Size> size;
        EdgeInsets insets;
        bool operator==(const PinTarget&) const = default;
    };

    void rebuild();
    Record& ensureRecord(LayoutItem& item);
    Record* find(const LayoutItem* item) const;
    void addIntrinsic(Record& r);
    void removeIntrinsic(Record& r);
    void syncPins();
    bool needsPins(const Record& r) const;
    PinTarget pinTargetFor(const Record& r) const;
    void applyPins(Record& r, const PinTarget& pin);
    void addUserConstraint(LayoutConstraint& c);
    void removeUserConstraint(LayoutConstraint& c);
    // Tries the broken constraints again, oldest activation first, after something made room.
    void retryBroken();
    layout::Expression attributeExpression(const Record& r, LayoutAttribute attribute) const;
    bool addSolverConstraint(const layout::Constraint& c);

    View& root_;
    layout::Solver solver_;
    std::unordered_map<const LayoutItem*, std::unique_ptr<Record>> records_;
    std::vector<Record*> order_;
    std::unordered_map<const LayoutConstraint*, layout::Constraint> added_;
    std::vector<LayoutConstraint*> broken_;
    bool needsRebuild_ = true;
    bool pinsDirty_ = true;
    bool dirty_ = true;
};

}  // namespace qor::platform::ui
