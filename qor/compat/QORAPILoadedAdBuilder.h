// Internal: builds a loaded ad from an outside supplier's bid and data.
#pragma once

#include <memory>
#include <optional>

#include "qor/api/QORLoadedAd.h"
#include "qor/base/QORAdType.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/response/AdResponse.h"

namespace qor {

class SdkSupplier;

// Turns a bid read from an outside supplier's ad data into a loaded ad of one format, through that format's
// display-model mapper with fixed settings: splash counts down 5 s within a 6 s show timeout (5 s with a video);
// interstitial 30 s; rewarded video 60 s, skippable after 15 s, rewarded on completion; banner 320 x 50 without
// refresh; video ads autoplay muted once seen. No strategy decision applies. Pure apart from new ids; any thread.
namespace QORAPILoadedAdBuilder {

// Nothing for draw and custom and whenever the format's mapper gives no model. The request id is the data's
// "requestId"/"request_id", else the supplier's, else the bid's id, else a new lower-case UUID; the trace id
// the data's "traceId"/"trace_id", else the request id.
std::optional<QORLoadedAd> buildLoadedAd(const Bid& bid, const platform::JsonObject& adData,
                                         const std::shared_ptr<SdkSupplier>& supplier, QORAdType adType);

}  // namespace QORAPILoadedAdBuilder

}  // namespace qor
