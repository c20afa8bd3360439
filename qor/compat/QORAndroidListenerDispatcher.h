// Internal: calls one Android-style listener when it is there.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "qor/compat/AndroidStyleListeners.h"

namespace qor {

// Calls one Android-style listener, synchronously on the calling thread, when it is there; an absent text
// reaches the listener as the empty text.
class QORAndroidListenerDispatcher {
public:
    QORAndroidListenerDispatcher() = delete;

    static void notifyActivityResult(const std::shared_ptr<ActForResultCallback>& callback, std::int64_t resultCode,
                                     const std::any& data);
    static void notifySpanClick(const std::shared_ptr<ClickableSpanListener>& listener, const std::any& view,
                                const std::optional<std::string>& url, std::int64_t clickIndex);
    static void notifyIPv4Fetched(const std::shared_ptr<IPV4Listener>& listener, const std::optional<std::string>& ip);
    static void notifyRequestCompleted(const std::shared_ptr<AsyncReqListener>& listener,
                                       const std::optional<std::string>& ip);
    static void notifyOAIDFetched(const std::shared_ptr<OAIDGetListener>& listener,
                                  const std::optional<std::string>& result);
    static void notifyRequestGPS(const std::shared_ptr<RequestGPSListener>& listener);
    static void notifyShake(const std::shared_ptr<ShakeEventListener>& listener);
    static void notifySplashLoad(const std::shared_ptr<SplashListener>& listener, const std::any& strategy,
                                 bool splash);
    static void notifySplashFailure(const std::shared_ptr<SplashListener>& listener,
                                    const std::optional<std::string>& message);
};

}  // namespace qor
