// Internal: lets several ad SDKs in one app share budgets and fill results per key.
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

// Lets several ad SDKs in one app coordinate per key: one of them at a time holds the key's budget request, and
// they share fill results. Keys and SDK names are trimmed; blank ones give the empty outcome.
class MultiSDKCoordinationManager {
public:
    MultiSDKCoordinationManager() = delete;

    // The budget request id ("budget_<key>_<ms>_<8 hex>"), or nothing while the key is held by any SDK.
    static std::optional<std::string> tryAcquireBudgetRequest(std::optional<std::string_view> key,
                                                              std::optional<std::string_view> sdkName);
    // Releases one hold; only the SDK holding the key can release it.
    static void releaseBudgetRequest(std::optional<std::string_view> key, std::optional<std::string_view> sdkName);
    // Keeps the first result shared for a key and SDK; an empty result is not stored.
    static void shareFillResult(std::optional<std::string_view> key, std::optional<std::string_view> sdkName,
                                std::any result);
    // The shared result, empty when there is none.
    static std::any getSharedFillResult(std::optional<std::string_view> key, std::optional<std::string_view> sdkName);
    static bool hasFillResult(std::optional<std::string_view> key, std::optional<std::string_view> sdkName);
    static std::optional<std::string> getBudgetRequestId(std::optional<std::string_view> key);
    static bool hasActiveBudgetRequest(std::optional<std::string_view> key);
    // Removes every entry whose key contains the text (case-sensitive), shared results included.
    static void clearCoordinationStatus(std::optional<std::string_view> text);
    static void clearAllCoordinationStatus();
    static std::string getCoordinationStatistics();
};

}  // namespace qor
