// Public: the single-purpose listeners of the Android-style API.
#pragma once

#include <any>
#include <cstdint>
#include <string>

#include "qor/formats/splash/ShakeEventListener.h"

namespace qor {

// The single-purpose listeners of the Android-style API. Every operation does nothing unless overridden, so a
// host implements only what it needs.

class ActForResultCallback {
public:
    virtual ~ActForResultCallback() = default;
    virtual void onActivityResult(std::int64_t resultCode, const std::any& data) { (void)resultCode, (void)data; }
};

class AsyncReqListener {
public:
    virtual ~AsyncReqListener() = default;
    virtual void onRequestCompleted(const std::string& result) { (void)result; }
};

class ClickableSpanListener {
public:
    virtual ~ClickableSpanListener() = default;
    virtual void onSpanClick(const std::any& view, const std::string& url, std::int64_t clickIndex) {
        (void)view, (void)url, (void)clickIndex;
    }
};

class IPV4Listener {
public:
    virtual ~IPV4Listener() = default;
    virtual void onIPV4Fetched(const std::string& ip) { (void)ip; }
};

class OAIDGetListener {
public:
    virtual ~OAIDGetListener() = default;
    virtual void onOAIDFetched(const std::string& oaid) { (void)oaid; }
};

class RequestGPSListener {
public:
    virtual ~RequestGPSListener() = default;
    virtual void onRequestGPS() {}
};

// ShakeEventListener: qor/formats/splash/ShakeEventListener.h, included above.

class SplashListener {
public:
    virtual ~SplashListener() = default;
    virtual void onSplashLoad(const std::any& strategy, bool splash) { (void)strategy, (void)splash; }
    virtual void onFailure(const std::string& message) { (void)message; }
};

}  // namespace qor
