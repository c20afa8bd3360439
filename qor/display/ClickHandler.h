// Internal: the click chain for hosts that report a click on the raw bid data.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "qor/base/EnumNames.h"
#include "qor/diagnostics/QORError.h"
#include "qor/display/QORActionResult.h"
#include "qor/display/QORAdActionHandler.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/response/AdResponse.h"

namespace qor {

enum class QORClickHandlerError {
    // JSON text whose top level is not an object, or bid data that cannot be written as JSON.
    invalidJSONObject,
};

template <>
struct EnumNames<QORClickHandlerError> {
    static constexpr std::array<EnumName<QORClickHandlerError>, 1> table{{
        {QORClickHandlerError::invalidJSONObject, "invalidJSONObject"},
    }};
};

// The click chain for hosts that render ads themselves and report a click on the raw bid data. Dictionary and
// JSON data is handled only for bids of the API channel ("source" is "api", trimmed and ignoring case, or the
// data has "video" or "images"); anything else is `ignored` with "non api channel". Data that does not decode
// is `failed` with an invalidResponseFormat error ("响应结构异常") and the sink hears nothing of it. Runs on the
// caller's thread; see QORAdActionHandler for the rest.
namespace ClickHandler {

inline constexpr const char* kNonAPIChannelReason = "non api channel";

QORActionResult handleClickAction(const platform::JsonObject& data, std::optional<platform::ui::Point> point,
                                  QORAdClickSource source, std::shared_ptr<QORAdEventSink> eventSink,
                                  const QORAdActionHandler& actionHandler);
QORActionResult handleClickAction(std::string_view jsonString, std::optional<platform::ui::Point> point,
                                  QORAdClickSource source, std::shared_ptr<QORAdEventSink> eventSink,
                                  const QORAdActionHandler& actionHandler);
// Any channel.
QORActionResult handleClickAction(const Bid& bid, std::optional<platform::ui::Point> point, QORAdClickSource source,
                                  std::shared_ptr<QORAdEventSink> eventSink, const QORAdActionHandler& actionHandler);

// The bid of the data with every null dropped (also inside nested objects and lists); the error is already in
// the form the click entries report.
std::expected<Bid, QORError> bid(const platform::JsonObject& data);
std::expected<QORAdDisplayModel, QORError> displayModel(const platform::JsonObject& data);

// The host's word that a download finished: resets the shared download installer.
void handleDownloadComplete();
void destroyDownloadInstaller();

}  // namespace ClickHandler
}  // namespace qor
