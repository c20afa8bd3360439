/*
 * Answers can-open and open requests for URLs from scripted tables and records each request. Both
 * paths look up their answer under one mutex. An open then either queues its completion on the
 * main loop or parks it until completePendingOpens collects it, so completions run outside the
 * lock and may call back into the service.
 */
#include "qor/platform/app/URLOpenService.h"

#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Once.h"

namespace qor::platform {
namespace {

// Changes just A to Z, whatever the locale, and leaves other bytes as they are.
std::string lowerCased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

void deliverOnMain(std::function<void(bool)> completion, bool success) {
    // Calling an empty std::function throws, so nothing is queued for one.
    if (!completion) return;
    MainLoop::shared().post([completion = std::move(completion), success] { completion(success); });
}

}  // namespace

URLOpenService& URLOpenService::shared() { return processSingleton<URLOpenService>(); }

// The caller must hold mutex_; locking it again here would be undefined, as std::mutex is not
// recursive. The exact URL text is tried before the scheme.
URLOpenService::Answer URLOpenService::answerFor(const URL& url) const {
    if (const auto it = byURL_.find(url.absoluteString()); it != byURL_.end()) return it->second;
    const std::string scheme = lowerCased(url.scheme().value_or(""));
    if (const auto it = byScheme_.find(scheme); it != byScheme_.end()) return it->second;
    if (default_) return *default_;
    return scheme == "http" || scheme == "https" ? Answer::opens() : Answer::refuses();
}

bool URLOpenService::canOpen(const URL& url) {
    std::lock_guard lock(mutex_);
    requests_.push_back({RequestKind::canOpen, url.absoluteString()});
    return answerFor(url).canOpen;
}

void URLOpenService::open(const URL& url, std::function<void(bool)> completion) {
    OpenOutcome outcome;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({RequestKind::open, url.absoluteString()});
        outcome = answerFor(url).open;
        if (outcome == OpenOutcome::pending) {
            // An empty completion is parked and counted too; deliverOnMain drops it later.
            pending_.push_back(std::move(completion));
            return;
        }
    }
    deliverOnMain(std::move(completion), outcome == OpenOutcome::succeeds);
}

void URLOpenService::setAnswerForScheme(std::string_view scheme, Answer answer) {
    std::lock_guard lock(mutex_);
    byScheme_[lowerCased(scheme)] = answer;
}

void URLOpenService::setAnswerForURL(std::string url, Answer answer) {
    std::lock_guard lock(mutex_);
    byURL_[std::move(url)] = answer;
}

void URLOpenService::setDefaultAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    default_ = answer;
}

std::vector<URLOpenService::Request> URLOpenService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t URLOpenService::pendingOpenCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

void URLOpenService::completePendingOpens(bool success) {
    std::vector<std::function<void(bool)>> pending;
    {
        std::lock_guard lock(mutex_);
        // The swap empties the list under the lock, so each completion is answered once and an
        // open arriving later waits for the next call.
        pending.swap(pending_);
    }
    for (auto& completion : pending) deliverOnMain(std::move(completion), success);
}

void URLOpenService::reset() {
    std::lock_guard lock(mutex_);
    byURL_.clear();
    byScheme_.clear();
    default_.reset();
    requests_.clear();
    // Parked completions are dropped unanswered, but those already queued on the main loop still
    // run.
    pending_.clear();
}

}  // namespace qor::platform
