// Internal: stands in for the system's can-open and open calls for URLs.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/platform/url/URL.h"

namespace qor::platform {

// Stands in for the system's "can some app open this URL" query and its open call. Answers are scripted per
// exact URL text, else per scheme (compared without case), else by the default, which can open http and https
// URLs (a browser is always there) and nothing else. Every question is recorded for tests.
class URLOpenService {
public:
    enum class OpenOutcome {
        succeeds,
        fails,    // the system refuses after all
        pending,  // no answer until completePendingOpens
    };

    struct Answer {
        bool canOpen = false;
        OpenOutcome open = OpenOutcome::fails;

        static Answer opens() { return {true, OpenOutcome::succeeds}; }
        static Answer refuses() { return {false, OpenOutcome::fails}; }
        // canOpen says yes, the open itself then fails.
        static Answer failsToOpen() { return {true, OpenOutcome::fails}; }

        bool operator==(const Answer&) const = default;
    };

    enum class RequestKind { canOpen, open };
    struct Request {
        RequestKind kind;
        std::string url;

        bool operator==(const Request&) const = default;
    };

    static URLOpenService& shared();

    URLOpenService() = default;
    URLOpenService(const URLOpenService&) = delete;
    URLOpenService& operator=(const URLOpenService&) = delete;

    bool canOpen(const URL& url);
    // The completion runs later on the main thread with the outcome (never for a pending open that is not
    // completed).
    void open(const URL& url, std::function<void(bool)> completion);

    void setAnswerForScheme(std::string_view scheme, Answer answer);
    void setAnswerForURL(std::string url, Answer answer);
    void setDefaultAnswer(Answer answer);

    std::vector<Request> requests() const;
    std::size_t pendingOpenCount() const;
    // Answers every pending open (on the main thread) with `success`.
    void completePendingOpens(bool success);

    // Drops scripts, records and pending opens; back to the built-in default.
    void reset();

private:
    Answer answerFor(const URL& url) const;

    mutable std::mutex mutex_;
    std::map<std::string, Answer> byURL_;
    std::map<std::string, Answer> byScheme_;  // lower-case scheme
    std::optional<Answer> default_;
    std::vector<Request> requests_;
    std::vector<std::function<void(bool)>> pending_;
};

}  // namespace qor::platform
