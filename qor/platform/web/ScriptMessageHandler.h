// Internal: receives the messages a page posts.
#pragma once

#include "qor/platform/web/ScriptMessage.h"

namespace qor::platform::web {

class UserContentController;

// Receives the messages a page posts under the name the handler was added with, on the main thread.
class ScriptMessageHandler {
public:
    virtual ~ScriptMessageHandler() = default;
    virtual void userContentController(UserContentController& controller, const ScriptMessage& message) = 0;
};

}  // namespace qor::platform::web
