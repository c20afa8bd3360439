#pragma once

#include <optional>
#include <string_view>

namespace qor {

// The two methods the SDK's services send with; the raw value is the method's wire text.
enum class HTTPMethod { get, post };

constexpr std::string_view toString(HTTPMethod method) { return method == HTTPMethod::get ? "GET" : "POST"; }

// Exactly "GET" or "POST"; any other spelling (also "get") gives no value.
template <class E>
std::optional<E> fromString(std::string_view text);
template <>
constexpr std::optional<HTTPMethod> fromString<HTTPMethod>(std::string_view text) {
    if (text == "GET") return HTTPMethod::get;
    if (text == "POST") return HTTPMethod::post;
    return std::nullopt;
}

}  // namespace qor
