// Internal: turns an ad answer's HTTP response into an ad response.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "qor/base/NetworkError.h"
#include "qor/base/QORAdType.h"
#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/network/AdLoadRequest.h"
#include "qor/network/HTTPResponse.h"
#include "qor/network/ResponsePayload.h"
#include "qor/platform/Bytes.h"
#include "qor/response/AdResponse.h"

namespace qor {

class SDKV2AdRoute;

// Why one ad load failed before it was mapped: the SDK's own error, or a transport or coding error.
using AdLoadFailure = std::variant<QORError, NetworkError>;

// The second half of one ad load: check the one answer, decode it and settle no fill against a malformed answer.
namespace AdResponseHandling {

enum class Route { json, sdkV2 };

struct Input {
    Route route = Route::json;
    // The working load request: its placement id and settled display style.
    const AdLoadRequest* request = nullptr;
    QORAdType adType = QORAdType::custom;
    // The load's context, read where the load keeps it; none reads as an empty context.
    const QORRequestContext* context = nullptr;
    bool responseSummaryLog = false;
    bool verbose = false;
    // The second-generation client; needed on that route only.
    SDKV2AdRoute* sdkV2 = nullptr;
};

// Status 200 to 299, a non-empty body, inflation when a Content-Encoding header lists gzip (a plain JSON body
// behind a gzip header is accepted with a warning), strict decoding, the request's display style attached and
// checked against every bid. A no-fill answer is a result; a seat list missing without no fill is an error.
std::expected<AdResponse, AdLoadFailure> handle(const HTTPResponse& response, const Input& input);

}  // namespace AdResponseHandling

}  // namespace qor
