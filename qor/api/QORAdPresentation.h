// Public: where a loaded ad is presented, and the handle the host keeps of it.
#pragma once

#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace qor {

namespace platform::ui {
class View;
class ViewController;
}  // namespace platform::ui

// Where a loaded ad is presented: over a view controller or inside a view.
class QORAdPresentationContext {
public:
    struct ViewController {
        std::shared_ptr<platform::ui::ViewController> controller;
    };
    struct View {
        std::shared_ptr<platform::ui::View> view;
    };
    using Value = std::variant<ViewController, View>;

    // Out of line: building the variant instantiates its members.
    static QORAdPresentationContext viewController(std::shared_ptr<platform::ui::ViewController> controller);
    static QORAdPresentationContext view(std::shared_ptr<platform::ui::View> view);

    const Value& value() const { return value_; }
    bool isViewController() const { return value_.index() == 0; }

private:
    explicit QORAdPresentationContext(Value value);
    Value value_;
};

// What the host holds of one presentation. The blocks reach the presented view or controller only weakly;
// releasing the handle runs nothing and leaves the presentation on screen.
class QORAdPresentationHandle {
public:
    using Block = std::function<void()>;

    QORAdPresentationHandle(Block detachBlock, Block destroyBlock, std::vector<std::shared_ptr<void>> retainedObjects);

    // Runs the detach block when there is one; absent for presentations in a view controller.
    void detach();
    // Runs the destroy block, then lets go of the retained objects. A second call runs the block again.
    void destroy();

    bool hasDetachBlock() const { return static_cast<bool>(detachBlock_); }
    bool hasDestroyBlock() const { return static_cast<bool>(destroyBlock_); }
    const std::vector<std::shared_ptr<void>>& retainedObjects() const { return retainedObjects_; }

private:
    Block detachBlock_;
    Block destroyBlock_;
    std::vector<std::shared_ptr<void>> retainedObjects_;
};

}  // namespace qor
