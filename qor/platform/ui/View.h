// Public: a rectangle on screen in a tree of views.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/platform/Owned.h"
#include "qor/platform/ui/AffineTransform.h"
#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/EdgeInsets.h"
#include "qor/platform/ui/LayoutItem.h"
#include "qor/platform/ui/Rect.h"

namespace qor::platform::ui {

class GestureRecognizer;
class Layer;
class LayoutConstraint;
class LayoutEngine;
class LayoutGuide;
class Touch;
class ViewController;
class Window;

enum class LayoutAxis { horizontal, vertical };

enum class ContentMode {
    scaleToFill,
    scaleAspectFit,
    scaleAspectFill,
    redraw,
    center,
    top,
    bottom,
    left,
    right,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight,
};

// How a view that is placed by its frame follows its superview's size changes.
enum class AutoresizingMask : unsigned {
    none = 0,
    flexibleLeftMargin = 1,
    flexibleWidth = 2,
    flexibleRightMargin = 4,
    flexibleTopMargin = 8,
    flexibleHeight = 16,
    flexibleBottomMargin = 32,
};
inline AutoresizingMask operator|(AutoresizingMask a, AutoresizingMask b) {
    return static_cast<AutoresizingMask>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
inline bool contains(AutoresizingMask set, AutoresizingMask flag) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}

// A dimension of the intrinsic content size that the view does not have.
inline constexpr double noIntrinsicMetric = -1;

// A rectangle on screen in a tree of views: geometry, look, hierarchy, constraint layout, hit testing and
// gesture recognizers. Views live in shared pointers (make them with std::make_shared or View::make); a
// superview owns its subviews, a subview points back without owning. Everything runs on the main thread.
class View : public LayoutItem, public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(const Rect& frame);
    ~View() override;

    template <class T = View, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

    // ---- Geometry ---------------------------------------------------------------------------------------
    // The frame is the box of the bounds, transformed about the centre, in the superview's coordinates.
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const;
    void setBounds(const Rect& bounds);
    Point center() const;
    void setCenter(Point center);
    AffineTransform transform() const;
    void setTransform(const AffineTransform& t);

    // ---- Look -------------------------------------------------------------------------------------------
    double alpha() const;
    void setAlpha(double a);
    bool isHidden() const;
    void setHidden(bool hidden);
    bool clipsToBounds() const;
    void setClipsToBounds(bool clips);
    std::optional<Color> backgroundColor() const;
    void setBackgroundColor(std::optional<Color> c);
    // The colour set on this view, or inherited from the nearest ancestor that has one (system blue at the top).
    Color tintColor() const;
    void setTintColor(std::optional<Color> c);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode m) { contentMode_ = m; }
    Layer& layer() const { return *layer_; }
    const std::shared_ptr<Layer>& layerPointer() const { return layer_; }

    // ---- Identity and accessibility --------------------------------------------------------------------
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
    std::int64_t tag() const { return tag_; }
    void setTag(std::int64_t t) { tag_ = t; }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string l) { accessibilityLabel_ = std::move(l); }
    const std::string& accessibilityValue() const { return accessibilityValue_; }
    void setAccessibilityValue(std::string v) { accessibilityValue_ = std::move(v); }
    bool isAccessibilityElement() const { return accessibilityElement_; }
    void setIsAccessibilityElement(bool e) { accessibilityElement_ = e; }

    // ---- Hierarchy --------------------------------------------------------------------------------------
    View* superview() const { return superview_; }
    // Back to front.
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    Window* window() const { return window_; }
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, std::size_t index);
    void insertSubviewAbove(std::shared_ptr<View> view, const View& sibling);
    void insertSubviewBelow(std::shared_ptr<View> view, const View& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View& view);
    void sendSubviewToBack(const View& view);
    bool isDescendant(const View& ancestor) const;
    // Depth-first search of this view and its subviews.
    View* viewWithTag(std::int64_t tag);
    View* viewWithAccessibilityIdentifier(const std::string& id);
    // The topmost ancestor (this view when it has no superview).
    View* rootView();
    std::shared_ptr<View> sharedFromThis() { return shared_from_this(); }

    // The view controller whose root view this is, if any.
    ViewController* owningViewController() const { return viewController_; }

    // Hooks, called for the moved view (superview) or for every view of the moved subtree (window).
    virtual void willMoveToSuperview(View* newSuperview);
    virtual void didMoveToSuperview();
    virtual void willMoveToWindow(Window* newWindow);
    virtual void didMoveToWindow();
    virtual void didAddSubview(View& subview);
    virtual void willRemoveSubview(View& subview);
    virtual void tintColorDidChange();

    // ---- Layout -----------------------------------------------------------------------------------------
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view's tree now where it needs it: solves the constraints of the view tree and runs
    // layoutSubviews top-down, from the outermost ancestor that needs layout.
    void layoutIfNeeded();
    // Places the subviews. The base places every constraint-driven subview at its solved frame; overrides call
    // it first, then adjust.
    virtual void layoutSubviews();

    bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool t);
    AutoresizingMask autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(AutoresizingMask m) { autoresizingMask_ = m; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }

    // Natural size from the content; noIntrinsicMetric where there is none.
    virtual Size intrinsicContentSize() const { return {noIntrinsicMetric, noIntrinsicMetric}; }
    void invalidateIntrinsicContentSize();
    double contentHuggingPriority(LayoutAxis axis) const;
    void setContentHuggingPriority(double p, LayoutAxis axis);
    double contentCompressionResistancePriority(LayoutAxis axis) const;
    void setContentCompressionResistancePriority(double p, LayoutAxis axis);
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();

    // Safe area: the window's insets where this view overlaps them, plus its view controller's extra insets.
    EdgeInsets safeAreaInsets() const;
    LayoutGuide& safeAreaLayoutGuide();
    void addLayoutGuide(std::shared_ptr<LayoutGuide> guide);
    void removeLayoutGuide(LayoutGuide& guide);
    const std::vector<std::shared_ptr<LayoutGuide>>& layoutGuides() const { return guides_; }
    // The active constraints this view holds (those whose items' nearest common ancestor it is).
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }

    View* layoutOwningView() const override { return const_cast<View*>(this); }
    std::string layoutName() const override;

    // ---- Coordinates -------------------------------------------------------------------------------------
    // Between this view and `other`; none means the window (or the root view when not in a window).
    Point convertPointTo(Point p, const View* other) const;
    Point convertPointFrom(Point p, const View* other) const;
    Rect convertRectTo(const Rect& r, const View* other) const;
    Rect convertRectFrom(const Rect& r, const View* other) const;

    // ---- Hit testing and touches ----------------------------------------------------------------------------
    // The front-most descendant (or this view) under `point`, skipping hidden, transparent (alpha <= 0.01)
    // and non-interactive views.
    virtual View* hitTest(Point point);
    // Whether `point` (own coordinates) lies in the touch area: the bounds grown by the hit-area outsets.
    virtual bool pointInside(Point point) const;
    EdgeInsets hitAreaOutsets() const { return hitAreaOutsets_; }
    void setHitAreaOutsets(EdgeInsets outsets) { hitAreaOutsets_ = outsets; }

    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    // Asked before a recognizer attached to this view or an ancestor begins for a touch on this view.
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer);

    virtual void touchesBegan(const std::vector<Touch*>& touches);
    virtual void touchesMoved(const std::vector<Touch*>& touches);
    virtual void touchesEnded(const std::vector<Touch*>& touches);
    virtual void touchesCancelled(const std::vector<Touch*>& touches);

    // ---- Diagnostics -------------------------------------------------------------------------------------
    // The class name without namespaces, for tree dumps and log lines.
    virtual std::string typeName() const;
    // Text the view shows, for tree dumps.
    virtual std::optional<std::string> debugText() const { return std::nullopt; }

    // ---- Snapshots ---------------------------------------------------------------------------------------
    // A view whose picture is drawn elsewhere (a web page) brings it into its layer's contents before a
    // snapshot draws it, and calls `done` later on the main thread, once. False (and `done` never called)
    // when there is nothing to bring up to date.
    virtual bool updateContentsForSnapshot(std::function<void()> done) {
        (void)done;
        return false;
    }

protected:
    // A view backed by a special layer (a gradient, a shape).
    explicit View(std::shared_ptr<Layer> layer);
    // Called when an arranged or plain subview changes its hidden flag.
    virtual void subviewHiddenChanged(View& subview);
    // Called when the bounds' size changed (after autoresizing the subviews).
    virtual void boundsSizeDidChange(Size oldSize);
    // Called when a subview's intrinsic content size changed.
    virtual void subviewContentSizeChanged(View& subview);

private:
    friend class LayoutConstraint;
    friend class LayoutEngine;
    friend class LayoutGuide;
    friend class ViewController;
    friend class Window;

    void attachSubview(std::shared_ptr<View> view, std::size_t index);
    void detachFromSuperview(bool notify);
    void setWindowRecursively(Window* w);
    void notifyWillMoveToWindow(Window* w);
    void notifyDidMoveToWindow();
    void sizeChanged(Size oldSize);
    void autoresizeSubview(View& sub, Size oldSize, Size newSize);
    void applyEngineFrame(const Rect& frame);
    void placeLayer(Size size, Point origin);
    void layoutSubtree();
    void markDescendantNeedsLayout();
    void deactivateConstraintsCrossing(const View& subtreeRoot);
    void framePositionChanged();
    LayoutEngine* engine() const;
    LayoutEngine& ensureEngine();
    void engineStructureChanged();
    void tintChangedRecursively();

    std::shared_ptr<Layer> layer_;
    View* superview_ = nullptr;
    Window* window_ = nullptr;
    ViewController* viewController_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    std::vector<std::shared_ptr<LayoutGuide>> guides_;
    std::shared_ptr<LayoutGuide> safeAreaGuide_;
    Owned<LayoutEngine> engine_;

    std::optional<Color> tintColor_;
    ContentMode contentMode_ = ContentMode::scaleToFill;
    bool userInteractionEnabled_ = true;
    bool accessibilityElement_ = false;
    std::int64_t tag_ = 0;
    std::string accessibilityIdentifier_;
    std::string accessibilityLabel_;
    std::string accessibilityValue_;
    EdgeInsets hitAreaOutsets_{};
    EdgeInsets additionalSafeAreaInsets_{};

    bool needsLayout_ = true;
    bool descendantNeedsLayout_ = false;
    bool translatesMask_ = true;
    bool autoresizesSubviews_ = true;
    AutoresizingMask autoresizingMask_ = AutoresizingMask::none;
    double hugging_[2] = {250, 250};
    double compression_[2] = {750, 750};
    bool inEngineApply_ = false;
};

}  // namespace qor::platform::ui
