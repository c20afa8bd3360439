/*
 * Resolves a server's layout text against the request it serves, and filters image addresses one
 * at a time. An unknown layout name is an error only for a request that may use SDK styles, while
 * an unusable image address simply gives nothing.
 */
#include "qor/network/QORSDKDisplayStyle.h"

#include "qor/network/AdLoadRequest.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/url/URL.h"

namespace qor {

std::optional<int> imageCount(QORSDKDisplayStyle style) { return enumRow(style).imageCount; }

Result<QORSDKDisplayStyle> resolveSDKDisplayStyle(const std::optional<std::string>& text,
                                                  const AdLoadRequest& request) {
    const bool eligible = request.allowsSDKDisplayStyle && (request.adType == 1 || request.adType == 3) &&
                          request.renderMode != QORAdRenderMode::appNative;
    // Returns before the text is examined, so an ineligible request gets the default style even
    // when the text names no style.
    if (!eligible || !text) return QORSDKDisplayStyle::defaultStyle;
    const std::string_view trimmed = platform::text::trimmedView(*text);
    if (trimmed.empty()) return QORSDKDisplayStyle::defaultStyle;
    if (auto style = fromString<QORSDKDisplayStyle>(trimmed)) return *style;
    QORErrorContext context;
    context.module = QORErrorModule::strategy;
    context.operation = "displayStyle";
    return std::unexpected(QORError(QORErrorCode::configurationMissing, context, "配置缺失",
                                    "Unsupported SDK display style", QORErrorDomain::sdk, QORErrorLevel::error,
                                    QORErrorStage::request));
}

std::optional<std::string> usableImageURL(std::string_view entry, std::set<std::string>& taken) {
    std::string trimmed(platform::text::trimmedView(entry));
    auto url = platform::URL::parse(trimmed);
    if (!url) return std::nullopt;
    // Lower-casing lets "HTTP" pass; a missing scheme becomes empty text and is refused by the
    // next check.
    const std::string scheme = platform::text::lowercased(url->scheme().value_or(""));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    const auto host = url->host();
    if (!host || host->empty()) return std::nullopt;
    const std::string extension = platform::text::lowercased(url->pathExtension());
    if (extension == "gif" || extension == "apng" || extension == "svg") return std::nullopt;
    // Inserting last means a refused entry never enters the set. Duplicates are compared as
    // trimmed text, so the same address with its scheme in different case counts as two.
    if (!taken.insert(trimmed).second) return std::nullopt;
    return trimmed;
}

}  // namespace qor
