#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qor {

// Functional area of an error.
enum class QORErrorDomain { sdk, request, render, click, video, lifecycle, metrics, debug, unknown };

inline constexpr std::array<QORErrorDomain, 9> kAllQORErrorDomains = {
    QORErrorDomain::sdk,       QORErrorDomain::request, QORErrorDomain::render, QORErrorDomain::click,
    QORErrorDomain::video,     QORErrorDomain::lifecycle, QORErrorDomain::metrics, QORErrorDomain::debug,
    QORErrorDomain::unknown,
};

constexpr std::string_view toString(QORErrorDomain domain) {
    constexpr std::array<std::string_view, 9> names = {"sdk",       "request", "render", "click",  "video",
                                                       "lifecycle", "metrics", "debug",  "unknown"};
    return names[static_cast<std::size_t>(domain)];
}

// Exact, case-sensitive match of a case name; any other text gives no value.
template <class E>
std::optional<E> fromString(std::string_view text);
template <>
constexpr std::optional<QORErrorDomain> fromString<QORErrorDomain>(std::string_view text) {
    for (auto domain : kAllQORErrorDomains) {
        if (toString(domain) == text) return domain;
    }
    return std::nullopt;
}

}  // namespace qor
