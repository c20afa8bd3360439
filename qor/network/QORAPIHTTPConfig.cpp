/*
 * Supplies the service host, report address and AES key, each looked up by variable name with a
 * built-in value beside it, and joins a host with the fixed endpoint paths.
 */
#include "qor/network/QORAPIHTTPConfig.h"

#include "qor/base/QORSettings.h"

namespace qor::QORAPIHTTPConfig {

namespace {

constexpr std::string_view kBuiltInHost = "http://api.riraduzozave.example";
constexpr std::string_view kBuiltInReportHost = "https://report.riraduzozave.example/stats/report";
constexpr std::string_view kBuiltInAesKey = "Lg2eeB4hF4p4d2Jr";

}  // namespace

std::string aesKey() { return QORSettings::fromEnvironment(kAesKeyVariable, kBuiltInAesKey); }

std::string host() { return QORSettings::fromEnvironment(kHostVariable, kBuiltInHost); }

std::string reportHost() { return QORSettings::fromEnvironment(kReportHostVariable, kBuiltInReportHost); }

std::vector<std::string> apiURLs(std::string_view host, std::string_view reportHost) {
    while (!host.empty() && host.back() == '/') host.remove_suffix(1);
    const std::string base(host);
    return {base + "/sdk/init", base + "/strategy/v1", base + "/get/gzip/ads", std::string(reportHost)};
}

}  // namespace qor::QORAPIHTTPConfig
