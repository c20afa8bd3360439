// Internal: the built-in service URLs and keys and the environment variables that replace them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Deployment settings that ship with a built-in value and can be replaced without rebuilding: a host sets them
// in its configuration, an operator through the environment. Keys and secrets among them are never logged.
namespace qor::QORSettings {

// Environment variables; a variable that is unset or blank leaves the built-in value.
inline constexpr std::string_view kApiBaseURLVariable = "QOR_API_BASE_URL";
inline constexpr std::string_view kReportURLVariable = "QOR_REPORT_URL";
inline constexpr std::string_view kBiddingEncryptionKeyVariable = "QOR_BIDDING_ENCRYPTION_KEY";

// The maker's API base URL: scheme and host, to which the strategy, ad and init paths are appended.
std::string apiBaseURL();
// The maker's report URL (path "/stats/report").
std::string reportURL();
// The key of the bidding layer's price encryption: 16 ASCII letters and digits unless replaced.
std::string biddingEncryptionKey();

// The bidding key of the running configuration (`QORConfiguration::biddingEncryptionKey`). Each start-up publishes
// its configuration's key (an empty one publishes none), so the last start-up holds it; a shutdown withdraws it
// only when that owner published the key in force.
void publishConfiguredBiddingEncryptionKey(const void* owner, std::string key);
void withdrawConfiguredBiddingEncryptionKey(const void* owner);
// The key prices are encrypted under: the published configured key, else biddingEncryptionKey().
std::string effectiveBiddingEncryptionKey();

// The environment's value of `variable` when it is set and not blank, else `builtIn`.
std::string fromEnvironment(std::string_view variable, std::string_view builtIn);

// Kuaishou's open-API host name for its server bidding endpoints. There is no built-in host: absent unless the
// environment names one (a bare host name, optionally with a port; anything else is refused as absent).
inline constexpr std::string_view kKuaishouOpenApiHostVariable = "QOR_KUAISHOU_OPEN_API_HOST";
std::optional<std::string> kuaishouOpenApiHost();

}  // namespace qor::QORSettings
