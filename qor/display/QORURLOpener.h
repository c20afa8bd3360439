// Public: opens URLs in whatever application handles them.
#pragma once

#include <functional>

namespace qor {

namespace platform {
class URL;
}

// Opens URLs in whatever application handles them. Everything the click chain opens goes through one of these,
// so tests and hosts can put their own in place of the system's. An opener that overrides only the first two
// brings the third into scope with `using QORURLOpener::open;`.
class QORURLOpener {
public:
    virtual ~QORURLOpener() = default;

    // Whether some application can open the URL.
    virtual bool canOpen(const platform::URL& url) = 0;
    // Fire and forget.
    virtual void open(const platform::URL& url) = 0;
    // `completion` hears whether the URL was opened, exactly once. An opener without its own answer reports
    // success at once, after handing the URL over.
    virtual void open(const platform::URL& url, std::function<void(bool)> completion) {
        open(url);
        if (completion) completion(true);
    }
};

// Opens the URL and waits for the opener's answer. Blocks: call it on a task, never on the main thread, where
// the system opener answers.
bool openAndWait(QORURLOpener& opener, const platform::URL& url);

}  // namespace qor
