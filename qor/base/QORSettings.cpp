#include "qor/base/QORSettings.h"

#include <cstdlib>

#include "qor/platform/text/Text.h"

namespace qor::QORSettings {

namespace {

constexpr std::string_view kBuiltInApiBaseURL = "https://api.riraduzozave.example";
constexpr std::string_view kBuiltInReportURL = "https://report.riraduzozave.example/stats/report";
constexpr std::string_view kBuiltInBiddingEncryptionKey = "Qr7bK2xW9mTf4LzA";

}  // namespace

std::string fromEnvironment(std::string_view variable, std::string_view builtIn) {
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
