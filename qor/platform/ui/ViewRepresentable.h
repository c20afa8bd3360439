// Public: a platform view described for a declarative UI framework.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "qor/platform/ui/View.h"

namespace qor::platform::ui {

// What a representable is handed when its view is made or updated: the coordinator made for it.
template <class CoordinatorT>
struct RepresentableContext {
    CoordinatorT& coordinator;
};

// A value that describes a platform view for a declarative UI framework. The framework makes one coordinator per
// place in its tree (kept across updates), asks once for the view, then calls update with every new value of the
// representable, and finally dismantle when the place goes away. Main thread.
template <class CoordinatorT>
class ViewRepresentable {
public:
    using Coordinator = CoordinatorT;
    using Context = RepresentableContext<CoordinatorT>;

    virtual ~ViewRepresentable() = default;

    virtual std::shared_ptr<CoordinatorT> makeCoordinator() const = 0;
    virtual std::shared_ptr<View> makeUIView(Context& context) const = 0;
    virtual void updateUIView(View& view, Context& context) const = 0;
    virtual void dismantleUIView(View& view, CoordinatorT& coordinator) const = 0;
};

// Plays the framework for one place of a declarative tree inside `parent`: the first value shown makes the
// coordinator and the view (sized to the parent, following its size) and updates it; every later value updates
// the same view with the same coordinator; dismantle (also on destruction) tells the last value and takes the
// view out. Main thread.
template <class Representable>
class RepresentableHost {
public:
    using Coordinator = typename Representable::Coordinator;

    explicit RepresentableHost(std::shared_ptr<View> parent) : parent_(std::move(parent)) {}
    RepresentableHost(const RepresentableHost&) = delete;
    RepresentableHost& operator=(const RepresentableHost&) = delete;
    ~RepresentableHost() { dismantle(); }

    void show(const Representable& value) {
        current_.emplace(value);
        if (!view_) {
            coordinator_ = current_->makeCoordinator();
            typename Representable::Context context{*coordinator_};
            view_ = current_->makeUIView(context);
            if (parent_ && view_) {
                view_->setFrame(parent_->bounds());
                view_->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
                parent_->addSubview(view_);
            }
        }
        if (!view_) return;
        typename Representable::Context context{*coordinator_};
        current_->updateUIView(*view_, context);
    }

    void dismantle() {
        if (!view_ || !current_) return;
        const auto view = std::move(view_);
        current_->dismantleUIView(*view, *coordinator_);
        view->removeFromSuperview();
        coordinator_.reset();
        current_.reset();
    }

    View* view() const { return view_.get(); }
    Coordinator* coordinator() const { return coordinator_.get(); }

private:
    std::shared_ptr<View> parent_;
    std::optional<Representable> current_;
    std::shared_ptr<Coordinator> coordinator_;
    std::shared_ptr<View> view_;
};

}  // namespace qor::platform::ui
