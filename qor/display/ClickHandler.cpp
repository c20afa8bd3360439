/*
 * Turns a click reported on JSON text, a JSON object or a decoded bid into a call of the action
 * handler. Each form feeds the next: text is parsed to an object, the object passes the channel
 * check and is decoded to a bid, and the bid is mapped to the display model that the handler
 * takes. A failure on the way ends the chain with a result instead of an exception, and the sink
 * is handed on only at the last step.
 */
#include "qor/display/ClickHandler.h"

#include <string>
#include <utility>

#include "qor/display/QORDisplayModelMapper.h"
#include "qor/display/QORDownloadInstaller.h"
#include "qor/platform/text/Text.h"

namespace qor::ClickHandler {
namespace {

namespace text = platform::text;

// Gives parse, decode and write failures one code and message; only the description tells them
// apart.
QORError mappedError(std::string description) {
    return QORError(QORErrorCode::invalidResponseFormat,
                    QORErrorContext{.module = QORErrorModule::sdk, .operation = "ClickHandler"}, "响应结构异常",
                    std::move(description), QORErrorDomain::request, QORErrorLevel::error, QORErrorStage::request);
}

// A source other than "api" doesn't settle the answer: data with "source" set to "other" and an
// "images" key still counts as the API channel.
bool isAPIChannel(const platform::JsonObject& data) {
    if (data.empty()) return false;
    if (const platform::JsonValue* source = data.find("source")) {
        if (const std::string* name = source->ifString(); name && text::lowercased(text::trimmedView(*name)) == "api") {
            return true;
        }
    }
    return data.contains("video") || data.contains("images");
}

// Builds a cleaned copy and leaves the input alone. Containers that lose all their members stay,
// and list elements move up: {"a":null,"b":[1,null,{"c":null}]} becomes {"b":[1,{}]}. A null
// passed in directly comes back as null, since only members and elements are dropped.
platform::JsonValue withoutNulls(const platform::JsonValue& value) {
    if (const platform::JsonObject* object = value.ifObject()) {
        platform::JsonObject cleaned;
        for (const auto& [key, member] : *object) {
            if (!member.isNull()) cleaned.set(key, withoutNulls(member));
        }
        return cleaned;
    }
    if (const platform::JsonArray* array = value.ifArray()) {
        platform::JsonArray cleaned;
        cleaned.reserve(array->size());
        for (const platform::JsonValue& element : *array) {
            if (!element.isNull()) cleaned.push_back(withoutNulls(element));
        }
        return cleaned;
    }
    return value;
}

}  // namespace

std::expected<Bid, QORError> bid(const platform::JsonObject& data) {
    const platform::JsonValue cleaned = withoutNulls(platform::JsonValue(data));
    // What JSON cannot carry (a number that is not finite, a host object) is no bid data.
    if (!cleaned.write())
        return std::unexpected(mappedError(std::string(toString(QORClickHandlerError::invalidJSONObject))));
    auto decoded = Bid::fromJson(cleaned);
    if (!decoded) return std::unexpected(mappedError(decoded.error().description()));
    return std::move(*decoded);
}

std::expected<QORAdDisplayModel, QORError> displayModel(const platform::JsonObject& data) {
    auto decoded = bid(data);
    // The error already has its reported form from `bid`, so wrapping it again would bury the
    // description.
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    return QORDisplayModelMapper::map(*decoded, std::nullopt);
}

QORActionResult handleClickAction(const platform::JsonObject& data, std::optional<platform::ui::Point> point,
                                  QORAdClickSource source, std::shared_ptr<QORAdEventSink> eventSink,
                                  const QORAdActionHandler& actionHandler) {
    // Checked before decoding, so that data of another channel is ignored even when it would not
    // decode as a bid.
    if (!isAPIChannel(data)) return QORActionResult::ignored(kNonAPIChannelReason);
    auto decoded = bid(data);
    if (!decoded) return QORActionResult::failed(std::move(decoded.error()));
    return handleClickAction(*decoded, point, source, std::move(eventSink), actionHandler);
}

QORActionResult handleClickAction(std::string_view jsonString, std::optional<platform::ui::Point> point,
                                  QORAdClickSource source, std::shared_ptr<QORAdEventSink> eventSink,
                                  const QORAdActionHandler& actionHandler) {
    auto parsed = platform::JsonValue::parse(jsonString);
    if (!parsed) return QORActionResult::failed(mappedError(parsed.error()));
    // Points into `parsed`, which therefore has to live until the call below returns.
    const platform::JsonObject* object = parsed->ifObject();
    // Text such as [1] is valid JSON but fails here, whereas {} goes on and is ignored by the
    // channel check as empty.
    if (object == nullptr) {
        return QORActionResult::failed(mappedError(std::string(toString(QORClickHandlerError::invalidJSONObject))));
    }
    return handleClickAction(*object, point, source, std::move(eventSink), actionHandler);
}

// The common end of the click entries. Called directly it skips the channel check, and the result
// is whatever the action handler returns.
QORActionResult handleClickAction(const Bid& bid, std::optional<platform::ui::Point> point, QORAdClickSource source,
                                  std::shared_ptr<QORAdEventSink> eventSink, const QORAdActionHandler& actionHandler) {
    return actionHandler.handleClick(QORDisplayModelMapper::map(bid, std::nullopt), point, source,
                                     std::move(eventSink));
}

void handleDownloadComplete() { QORDownloadInstaller::shared()->destroy(); }

// Does the same as reporting a finished download, so either call resets the installer.
void destroyDownloadInstaller() { handleDownloadComplete(); }

}  // namespace qor::ClickHandler
