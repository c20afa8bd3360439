/*
 * Resolves the service URLs, the bidding key and the Kuaishou host, reading the environment at
 * each call rather than caching it. A process-wide slot, guarded by a mutex, lets a running
 * configuration put its own bidding key in front. effectiveBiddingEncryptionKey tries that slot,
 * then the environment, then the built-in value.
 */
#include "qor/base/QORSettings.h"

#include <cstdlib>
#include <mutex>
#include <utility>

#include "qor/platform/runtime/Once.h"
#include "qor/platform/text/Text.h"

namespace qor::QORSettings {

namespace {

constexpr std::string_view kBuiltInApiBaseURL = "https://api.riraduzozave.example";
constexpr std::string_view kBuiltInReportURL = "https://report.riraduzozave.example/stats/report";
constexpr std::string_view kBuiltInBiddingEncryptionKey = "Qr7bK2xW9mTf4LzA";

struct ConfiguredBiddingKey {
    std::mutex lock;
    // Serves only as an identity to compare; it is never dereferenced.
    const void* owner = nullptr;
    std::string key;  // empty: none configured
};

ConfiguredBiddingKey& configuredBiddingKey() { return platform::processSingleton<ConfiguredBiddingKey>(); }

}  // namespace

std::string fromEnvironment(std::string_view variable, std::string_view builtIn) {
    // getenv needs a terminated string, which a string_view does not promise.
    const std::string name(variable);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || platform::text::isBlank(value)) return std::string(builtIn);
    return platform::text::trimmed(value);
}

std::string apiBaseURL() { return fromEnvironment(kApiBaseURLVariable, kBuiltInApiBaseURL); }

std::string reportURL() { return fromEnvironment(kReportURLVariable, kBuiltInReportURL); }

std::string biddingEncryptionKey() {
    return fromEnvironment(kBiddingEncryptionKeyVariable, kBuiltInBiddingEncryptionKey);
}

void publishConfiguredBiddingEncryptionKey(const void* owner, std::string key) {
    ConfiguredBiddingKey& configured = configuredBiddingKey();
    std::lock_guard guard(configured.lock);
    // Ownership changes even for an empty key, so an earlier owner can no longer withdraw
    // anything.
    configured.owner = owner;
    configured.key = std::move(key);
}

void withdrawConfiguredBiddingEncryptionKey(const void* owner) {
    ConfiguredBiddingKey& configured = configuredBiddingKey();
    std::lock_guard guard(configured.lock);
    // If A publishes, then B, a late withdrawal by A stops here and B's key stays.
    if (configured.owner != owner) return;
    configured.owner = nullptr;
    configured.key.clear();
}

std::string effectiveBiddingEncryptionKey() {
    {
        ConfiguredBiddingKey& configured = configuredBiddingKey();
        std::lock_guard guard(configured.lock);
        // The copy is made while the lock is held; the lock is released before the environment is
        // read.
        if (!configured.key.empty()) return configured.key;
    }
    return biddingEncryptionKey();
}

std::optional<std::string> kuaishouOpenApiHost() {
    const std::string host = fromEnvironment(kKuaishouOpenApiHostVariable, "");
    if (host.empty()) return std::nullopt;
    for (char c : host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '-' || c == ':';
        if (!allowed) return std::nullopt;
    }
    return host;
}

}  // namespace qor::QORSettings
