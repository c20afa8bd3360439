/*
 * Keeps an ordered list of named handlers and tells its observers about each change. Adding and
 * removing both alter the list first and notify last, so an observer that looks the name up sees
 * the new state. Lookup by name walks the list.
 */
#include "qor/platform/web/UserContentController.h"

#include <algorithm>

namespace qor::platform::web {

bool UserContentController::addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler, std::string name) {
    // Written with this-> because the parameter hides the method of the same name.
    if (!handler || this->handler(name)) return false;
    handlers_.emplace_back(name, std::move(handler));
    notify(name, true);
    return true;
}

void UserContentController::removeScriptMessageHandler(std::string_view name) {
    const auto it = std::ranges::find(handlers_, name, [](const auto& entry) { return std::string_view(entry.first); });
    if (it == handlers_.end()) return;
    // The caller's view may point into the entry erased below, so the name is copied for the
    // observers.
    const std::string removed = it->first;
    // The handler may own the last reference to whoever called this: release it after the bookkeeping.
    const auto keep = std::move(it->second);
    handlers_.erase(it);
    notify(removed, false);
}

void UserContentController::removeAllScriptMessageHandlers() {
    // handlerNames() returns a copy, so erasing entries does not disturb the loop.
    for (const std::string& name : handlerNames()) removeScriptMessageHandler(name);
}

std::shared_ptr<ScriptMessageHandler> UserContentController::handler(std::string_view name) const {
    const auto it = std::ranges::find(handlers_, name, [](const auto& entry) { return std::string_view(entry.first); });
    return it == handlers_.end() ? nullptr : it->second;
}

std::vector<std::string> UserContentController::handlerNames() const {
    std::vector<std::string> names;
    names.reserve(handlers_.size());
    for (const auto& entry : handlers_) names.push_back(entry.first);
    return names;
}

std::uint64_t UserContentController::addObserver(Observer observer) {
    // Ids are not reused: notify() relies on this to tell a removed observer from a newer one.
    const std::uint64_t id = nextObserverId_++;
    observers_.emplace_back(id, std::move(observer));
    return id;
}

void UserContentController::removeObserver(std::uint64_t id) {
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

// An observer added during a round first hears of the next change.
void UserContentController::notify(const std::string& name, bool added) {
    // An observer may add or remove observers: walk a copy, skipping those removed meanwhile.
    const auto observers = observers_;
    for (const auto& [id, observer] : observers) {
        const bool stillThere = std::ranges::any_of(observers_, [id](const auto& entry) { return entry.first == id; });
        if (stillThere) observer(name, added);
    }
}

}  // namespace qor::platform::web
