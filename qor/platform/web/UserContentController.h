// Internal: the named script message handlers of web views.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qor/platform/web/ScriptMessageHandler.h"

namespace qor::platform::web {

// The named script message handlers of the web views that share it. It keeps its handlers alive (owners that
// must not be kept alive register a weak proxy). A handler added or removed shows up at once in the pages of
// those web views as `window.webkit.messageHandlers.<name>`. Main thread only.
class UserContentController {
public:
    UserContentController() = default;
    UserContentController(const UserContentController&) = delete;
    UserContentController& operator=(const UserContentController&) = delete;

    // False, changing nothing, when `handler` is empty or the name is taken: a name has one handler.
    bool addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler, std::string name);
    void removeScriptMessageHandler(std::string_view name);
    void removeAllScriptMessageHandlers();

    std::shared_ptr<ScriptMessageHandler> handler(std::string_view name) const;
    // In the order they were added.
    std::vector<std::string> handlerNames() const;

    // Told, with the name, of every handler added (true) or removed (false). For the web views that use it.
    using Observer = std::function<void(const std::string& name, bool added)>;
    std::uint64_t addObserver(Observer observer);
    void removeObserver(std::uint64_t id);

private:
    void notify(const std::string& name, bool added);

    std::vector<std::pair<std::string, std::shared_ptr<ScriptMessageHandler>>> handlers_;
    std::vector<std::pair<std::uint64_t, Observer>> observers_;
    std::uint64_t nextObserverId_ = 1;
};

}  // namespace qor::platform::web
