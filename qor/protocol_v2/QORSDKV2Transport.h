#pragma once

#include "qor/network/HTTPClient.h"
#include "qor/platform/Bytes.h"
#include "qor/platform/url/URL.h"

// The one POST every second-generation exchange makes.
namespace qor::QORSDKV2Transport {

// max(timeout, 0.1) seconds; 0.1 for a value that is not a number.
double clampedTimeout(double timeout);

// POSTs `body` with "Content-Type" and "Accept" both "application/x-protobuf" and the request's own limit of 60 s,
// waiting at most clampedTimeout(`timeout`). Blocking: call it from a task. The answer comes back whatever its
// status; transport failures pass unchanged.
HTTPResult post(HTTPClient& client, const platform::URL& url, platform::Bytes body, double timeout);

}  // namespace qor::QORSDKV2Transport
