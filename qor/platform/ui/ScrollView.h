// Internal: a view whose content scrolls.
#pragma once

#include <memory>

#include "qor/platform/ui/EdgeInsets.h"
#include "qor/platform/ui/View.h"

namespace qor::platform::ui {

class PanGestureRecognizer;
class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
};

// A view whose bounds origin is the content offset. Its own pan recognizer drags the content within the
// content size (no rubber band, no momentum); with paging, a drag ends by settling on the page nearest to where
// it stopped, or the next one in the direction of a flick faster than 200 points per second, in an animation on
// the runtime clock.
class ScrollView : public View {
public:
    static constexpr double pagingAnimationDuration = 0.3;
    static constexpr double flickVelocity = 200;

    ScrollView();
    explicit ScrollView(const Rect& frame);
    ~ScrollView() override;

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s) { contentSize_ = s; }
    Point contentOffset() const { return bounds().origin; }
    // Animated moves finish on the runtime clock and tell the delegate.
    void setContentOffset(Point offset, bool animated = false);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets insets) { contentInset_ = insets; }
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool p) { paging_ = p; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e);
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool s) { showsHorizontal_ = s; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool s) { showsVertical_ = s; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    PanGestureRecognizer& panGestureRecognizer() { return *pan_; }
    // Not owned.
    ScrollViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ScrollViewDelegate* d) { delegate_ = d; }

private:
    void handlePan();
    Point clamped(Point p) const;

    std::shared_ptr<PanGestureRecognizer> pan_;
    ScrollViewDelegate* delegate_ = nullptr;
    Size contentSize_{};
    EdgeInsets contentInset_{};
    Point dragStart_{};
    bool paging_ = false;
    bool scrollEnabled_ = true;
    bool bounces_ = true;
    bool showsHorizontal_ = true;
    bool showsVertical_ = true;
    bool dragging_ = false;
    bool decelerating_ = false;
};

}  // namespace qor::platform::ui
