/*
 * Hands one event to one listener: each function tests the shared pointer, turns an optional text
 * into a plain string and makes the virtual call before it returns. No state is kept and no lock
 * is taken, so the functions need no order among themselves and a listener may call back into
 * them. Nothing is caught here either, so an exception thrown by a listener reaches the caller.
 */
#include "qor/compat/QORAndroidListenerDispatcher.h"

namespace qor {

void QORAndroidListenerDispatcher::notifyActivityResult(const std::shared_ptr<ActForResultCallback>& callback,
                                                        std::int64_t resultCode, const std::any& data) {
    // The code and data are passed on unjudged: -1 with an empty std::any still makes the call.
    if (callback) callback->onActivityResult(resultCode, data);
}

void QORAndroidListenerDispatcher::notifySpanClick(const std::shared_ptr<ClickableSpanListener>& listener,
                                                   const std::any& view, const std::optional<std::string>& url,
                                                   std::int64_t clickIndex) {
    // value_or yields a temporary string that lives only until the call returns, so a listener
    // that wants to keep the url must copy it.
    if (listener) listener->onSpanClick(view, url.value_or(""), clickIndex);
}

void QORAndroidListenerDispatcher::notifyIPv4Fetched(const std::shared_ptr<IPV4Listener>& listener,
                                                     const std::optional<std::string>& ip) {
    if (listener) listener->onIPV4Fetched(ip.value_or(""));
}

void QORAndroidListenerDispatcher::notifyRequestCompleted(const std::shared_ptr<AsyncReqListener>& listener,
                                                          const std::optional<std::string>& ip) {
    if (listener) listener->onRequestCompleted(ip.value_or(""));
}

void QORAndroidListenerDispatcher::notifyOAIDFetched(const std::shared_ptr<OAIDGetListener>& listener,
                                                     const std::optional<std::string>& result) {
    if (listener) listener->onOAIDFetched(result.value_or(""));
}

void QORAndroidListenerDispatcher::notifyRequestGPS(const std::shared_ptr<RequestGPSListener>& listener) {
    if (listener) listener->onRequestGPS();
}

void QORAndroidListenerDispatcher::notifyShake(const std::shared_ptr<ShakeEventListener>& listener) {
    if (listener) listener->onShake();
}

void QORAndroidListenerDispatcher::notifySplashLoad(const std::shared_ptr<SplashListener>& listener,
                                                    const std::any& strategy, bool splash) {
    if (listener) listener->onSplashLoad(strategy, splash);
}

void QORAndroidListenerDispatcher::notifySplashFailure(const std::shared_ptr<SplashListener>& listener,
                                                       const std::optional<std::string>& message) {
    // An absent message and an empty one both arrive as "", so the listener cannot tell them
    // apart.
    if (listener) listener->onFailure(message.value_or(""));
}

}  // namespace qor
