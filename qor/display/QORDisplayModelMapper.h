// Internal: turns bids into the display model every format starts from.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/display/QORAdDisplayModel.h"
#include "qor/network/RespApp.h"
#include "qor/network/VideoAsset.h"
#include "qor/response/AdResponse.h"
#include "qor/strategy/QORAdLoadDecision.h"

// Turns bids into display models. Texts are trimmed of white space and line breaks and a blank text counts as
// absent, so fallbacks apply in a fixed order; a missing text becomes "", a missing number stays absent. No bid
// is ever refused: whether a model can be shown is for the format that shows it. Pure; any thread.
namespace qor::QORDisplayModelMapper {

// The call-to-action texts by action type, when the bid names none.
inline constexpr const char* kDownloadCallToAction = "立即下载";
inline constexpr const char* kInstallCallToAction = "立即安装";
inline constexpr const char* kDefaultCallToAction = "立即查看";
inline constexpr const char* kAdLabel = "广告";

QORAdDisplayModel map(const Bid& bid, const std::optional<QORAdLoadDecision>& strategyDecision);
// The model holds the given handles: the models nested around it can then share the same bid and decision.
QORAdDisplayModel map(const SharedValue<Bid>& bid, const SharedOptional<QORAdLoadDecision>& strategyDecision);
// The same model, built straight in a shared block for formats that hand one instance to several holders.
SharedValue<QORAdDisplayModel> mapShared(const SharedValue<Bid>& bid,
                                         const SharedOptional<QORAdLoadDecision>& strategyDecision);
// One model per bid of every seat, in order, all sharing one copy of the response's decision.
std::vector<QORAdDisplayModel> map(const AdResponse& response);

// The first usable of id, impid and adid; else "click:" or "deep:" and the MD5 of the trimmed click URL or deep
// link (stable across loads); else "generated:" and a new upper-case UUID.
std::string displayBidId(const Bid& bid);
std::optional<QORNativeAppInfo> appInfo(const std::optional<RespApp>& app);
// Nothing without a usable URL; a missing or non-positive size becomes 720 x 1280, a non-positive duration none;
// the container from a case-sensitive search of the type text for "mp4", "mov", "avi".
std::optional<QORVideoAssetModel> videoAsset(const std::optional<VideoAsset>& video);

}  // namespace qor::QORDisplayModelMapper
