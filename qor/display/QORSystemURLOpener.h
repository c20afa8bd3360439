// Internal: the URL opener over the system's URL service.
#pragma once

#include <functional>

#include "qor/display/QORURLOpener.h"

namespace qor {

// The opener over the system (platform::URLOpenService): asks and opens on the main thread, from any thread.
// canOpen waits for the main thread's answer; open posts to the main thread (or runs at once when already there)
// and its completion runs on the main thread.
class QORSystemURLOpener final : public QORURLOpener {
public:
    bool canOpen(const platform::URL& url) override;
    void open(const platform::URL& url) override;
    void open(const platform::URL& url, std::function<void(bool)> completion) override;
};

}  // namespace qor
