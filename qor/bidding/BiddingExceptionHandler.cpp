/*
 * Sorts a bidding failure into a type and logs it at that type's level. URL-loading errors are
 * decided by their code, and other errors by a search of their description against an ordered word
 * table. handleBiddingException calls classifyException first, because the type supplies both a
 * field of the message and the level of the line.
 */
#include "qor/bidding/BiddingExceptionHandler.h"

#include <array>

#include "qor/bidding/BiddingContext.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/http/URLError.h"
#include "qor/platform/text/Text.h"

namespace qor {

namespace {

// Either word is enough for the rule to match.
struct WordRule {
    std::string_view first;
    std::string_view second;
    BiddingExceptionType type;
};

// The order matters, since the first match wins: "connection timed out" is a timeout, not a
// network error, and "sdk not initialized" is caught before the broad "sdk" in the last row. The
// words must be lower case to match the lowered description.
constexpr std::array<WordRule, 6> kWordRules{{
    {"timeout", "timed out", BiddingExceptionType::networkTimeout},
    {"network", "connection", BiddingExceptionType::networkError},
    {"parameter", "invalid", BiddingExceptionType::parameterError},
    {"permission", "unauthorized", BiddingExceptionType::permissionDenied},
    {"not ready", "not initialized", BiddingExceptionType::sdkNotReady},
    {"platform", "sdk", BiddingExceptionType::platformError},
}};

constexpr std::int64_t kTimedOut = -1001;

}  // namespace

BiddingError BiddingError::from(const platform::URLError& error) {
    return {std::string(platform::URLError::domain), error.codeValue(), error.localizedDescription()};
}

BiddingExceptionType BiddingExceptionHandler::classifyException(const BiddingError& error) const {
    // The domain comes first because a code has meaning just within it: -1001 from another domain
    // is judged by its words.
    if (error.domain == platform::URLError::domain) {
        return error.code == kTimedOut ? BiddingExceptionType::networkTimeout : BiddingExceptionType::networkError;
    }
    const std::string description = platform::text::lowercased(error.localizedDescription);
    for (const WordRule& rule : kWordRules) {
        // Words match anywhere in the text, even inside longer words.
        if (description.find(rule.first) != std::string::npos || description.find(rule.second) != std::string::npos) {
            return rule.type;
        }
    }
    return BiddingExceptionType::unknown;
}

BiddingExceptionType BiddingExceptionHandler::handleBiddingException(std::optional<std::string_view> platform,
                                                                     const BiddingError& error,
                                                                     const BiddingContext* context) const {
    const BiddingExceptionType type = classifyException(error);
    // The description goes in unchanged; a missing platform becomes empty text and a null context
    // gives floor 0.
    std::string message = "bidding exception platform=" + std::string(platform.value_or("")) +
                          " type=" + std::string(toString(type)) + " message=" + error.localizedDescription +
                          " bidFloor=" + std::to_string(context ? context->getBidFloor() : 0);
    QORLogger::shared().log(enumRow(type).logLevel, std::move(message), QORErrorModule::sdk, "biddingException");
    return type;
}

}  // namespace qor
