#pragma once

#include <optional>
#include <string_view>

namespace qor {

// HTTP method of the strategy fetch; raw values "get" and "post".
enum class QORStrategyHTTPMethod { get, post };

constexpr std::string_view toString(QORStrategyHTTPMethod method) {
    return method == QORStrategyHTTPMethod::get ? "get" : "post";
}

// Exactly "get" or "post"; any other text (also "GET") gives no value.
template <class E>
std::optional<E> fromString(std::string_view text);
template <>
constexpr std::optional<QORStrategyHTTPMethod> fromString<QORStrategyHTTPMethod>(std::string_view text) {
    if (text == "get") return QORStrategyHTTPMethod::get;
    if (text == "post") return QORStrategyHTTPMethod::post;
    return std::nullopt;
}

}  // namespace qor
