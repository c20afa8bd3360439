#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qor {

// The SDK layer that raised an error or writes a log line.
enum class QORErrorModule { sdk, strategy, ad, report, provider, network, crypto, unknown };

inline constexpr std::array<QORErrorModule, 8> kAllQORErrorModules = {
    QORErrorModule::sdk,      QORErrorModule::strategy, QORErrorModule::ad,     QORErrorModule::report,
    QORErrorModule::provider, QORErrorModule::network,  QORErrorModule::crypto, QORErrorModule::unknown,
};

constexpr std::string_view toString(QORErrorModule module) {
    constexpr std::array<std::string_view, 8> names = {"sdk",      "strategy", "ad",     "report",
                                                       "provider", "network",  "crypto", "unknown"};
    return names[static_cast<std::size_t>(module)];
}

// Exact, case-sensitive match of a case name; any other text gives no value.
template <class E>
std::optional<E> fromString(std::string_view text);
template <>
constexpr std::optional<QORErrorModule> fromString<QORErrorModule>(std::string_view text) {
    for (auto module : kAllQORErrorModules) {
        if (toString(module) == text) return module;
    }
    return std::nullopt;
}

}  // namespace qor
