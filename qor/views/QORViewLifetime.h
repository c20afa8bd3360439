// Public: the token that keeps a view's early handlers from outliving it.
#pragma once

#include <memory>
#include <utility>

namespace qor {

// Handlers that a view wires up in its constructor, before it can hand out weak references to itself, capture
// this token's weak side with the view's pointer: once the view is gone the handler does nothing. Main thread.
class QORViewLifetime {
public:
    // `body(view, args...)` while the view lives.
    template <class View, class Body>
    auto guard(View* view, Body body) const {
        return [view, alive = std::weak_ptr<const int>(token_), body = std::move(body)](auto&&... args) {
            if (alive.expired()) return;
            body(*view, std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<const int> token_ = std::make_shared<const int>(0);
};

}  // namespace qor
