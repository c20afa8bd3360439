// Internal: each format's load result built from an ad response.
#pragma once

#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/Result.h"
#include "qor/formats/native/QORNativeAdLoadResult.h"
#include "qor/response/AdResponse.h"
#include "qor/video/QORVideoAdLoadResult.h"

namespace qor {

class QORSdk;

// The result steps of the typed native, poster and video loads: what the pipeline's outcome becomes for the host.
// A failure keeps its error and its own ids (fresh ones where it has none), with state timeout for a request
// timeout; a no-fill answer is noFill; otherwise the best bid alone decides: the format's data on success, else
// invalidMaterial with the material error (an answer without a usable bid included). `duration` is handed on.
namespace QORTypedLoadResults {

QORNativeAdLoadResult native(Result<AdResponse> outcome, QORNativeAdLoadRequest request,
                             const QORRequestContext& context, double duration);
// The best bid needs a usable image; a cheaper one with an image is not tried.
QORPosterAdLoadResult poster(Result<AdResponse> outcome, QORPosterAdLoadRequest request,
                             const QORRequestContext& context, double duration);
// The bid is mapped with `sdk`'s playback defaults where the request has none.
QORVideoAdLoadResult video(const QORSdk& sdk, Result<AdResponse> outcome, QORVideoAdLoadRequest request,
                           const QORRequestContext& context, double duration);

}  // namespace QORTypedLoadResults

}  // namespace qor
