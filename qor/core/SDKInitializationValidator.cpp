/*
 * Checks a start-up configuration and turns the first broken rule into a QORError marked with the
 * sdk module and the initialize operation. validate returns at the first failure, so a later
 * problem shows only once the earlier ones are gone. The two URL checks differ in what they
 * accept: the V2 one allows plain http only in test mode and only to the local machine.
 */
#include "qor/core/SDKInitializationValidator.h"

#include <string>

#include "qor/platform/text/Text.h"
#include "qor/platform/url/URL.h"

namespace qor::SDKInitializationValidator {

namespace {

QORError startupError(QORErrorCode code, std::string debugDescription) {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = "initialize";
    return QORError(code, std::move(context), std::nullopt, std::move(debugDescription));
}

// Changes ASCII letters only, whatever the locale, which is enough for URL schemes: "HTTPS"
// becomes "https".
std::string asciiLowercased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

bool isValidBaseURL(std::string_view text) {
    const auto url = platform::URL::parse(text);
    // Text can parse and still have no scheme, as a relative URL does, so both are checked before
    // the scheme is read.
    if (!url || !url->scheme()) return false;
    const std::string scheme = asciiLowercased(*url->scheme());
    if (scheme != "http" && scheme != "https") return false;
    const auto host = url->host();
    return host && !host->empty();
}

bool isValidSDKV2BaseURL(std::string_view text, bool testMode) {
    const auto url = platform::URL::parse(text);
    if (!url || !url->scheme()) return false;
    const auto host = url->host();
    if (!host || host->empty()) return false;
    const std::string scheme = asciiLowercased(*url->scheme());
    // Accepted for any host, with test mode on or off. What follows concerns http alone.
    if (scheme == "https") return true;
    if (!testMode || scheme != "http") return false;
    // Compared whole and in lower case: "LOCALHOST" passes, while a longer name that merely begins
    // with "localhost" does not.
    const std::string lowerHost = platform::text::lowercased(*host);
    return lowerHost == "127.0.0.1" || lowerHost == "localhost";
}

std::optional<QORError> validate(const QORConfiguration& configuration) {
    using platform::text::isBlank;
    if (isBlank(configuration.appId)) return startupError(QORErrorCode::missingAppInfo, "appId is empty");
    if (isBlank(configuration.appName)) return startupError(QORErrorCode::missingAppInfo, "appName is empty");
    if (isBlank(configuration.appBundle)) return startupError(QORErrorCode::missingAppInfo, "appBundle is empty");
    if (isBlank(configuration.appVersion)) return startupError(QORErrorCode::missingAppInfo, "appVersion is empty");
    if (!isValidBaseURL(configuration.environment.apiHost)) {
        return startupError(QORErrorCode::invalidBaseURL, "strategyBaseURL is invalid");
    }
    // With V2 off its fields are not looked at, so a bad address or blank token left there does
    // not stop start-up.
    if (configuration.sdkV2Enabled) {
        if (!isValidSDKV2BaseURL(configuration.sdkV2BaseURL, configuration.sdkV2TestMode)) {
            return startupError(QORErrorCode::invalidBaseURL, "sdkV2BaseURL is invalid");
        }
        if (isBlank(configuration.authToken)) {
            return startupError(QORErrorCode::configurationMissing, "sdkV2 authToken is empty");
        }
    }
    if (!configuration.consent.canRequestAds()) {
        return startupError(QORErrorCode::trackingPermissionDenied, "valid consent for basic advertising is required");
    }
    // Counts bytes, not characters: sixteen characters of which one takes two bytes in UTF-8 make
    // 17 and are refused. An empty key passes.
    const std::size_t keyBytes = configuration.aesKey.size();
    if (keyBytes != 0 && keyBytes != 16 && keyBytes != 24 && keyBytes != 32) {
        return startupError(QORErrorCode::invalidAESKey, "aesKey length must be 16/24/32");
    }
    return std::nullopt;
}

}  // namespace qor::SDKInitializationValidator
