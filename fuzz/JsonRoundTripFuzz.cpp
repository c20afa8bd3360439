// Parses arbitrary bytes as a JSON value and checks it against nlohmann's own parse of the same text: both accept
// or both refuse (except nesting beyond our limit, and numbers beyond the double range, which only we may keep as
// non-finite values), and what both accept is the same value. A parsed value written out (plain, and sorted,
// escaped and indented) must read back equal, and the plain text must settle after one round; writing may fail
// only on a non-finite number.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzJson.h"
#include "qor/platform/json/JsonValue.h"

using qor::fuzz::check;

namespace {

using qor::platform::JsonArray;
using qor::platform::JsonObject;
using qor::platform::JsonValue;

constexpr std::size_t kMaxDepth = 512;

// Nesting of arrays and objects: a scalar is 0, an empty array 1.
std::size_t depthOf(const nlohmann::json& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const auto& element : *value) pending.emplace_back(&element, depth + 1);
    }
    return deepest;
}

// Only called on values within our nesting limit, so the recursion stays shallow.
JsonValue converted(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return JsonValue();
        case nlohmann::json::value_t::boolean: return JsonValue(value.get<bool>());
        case nlohmann::json::value_t::number_integer: return JsonValue(value.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: return JsonValue(value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float: return JsonValue(value.get<double>());
        case nlohmann::json::value_t::string: return JsonValue(value.get<std::string>());
        case nlohmann::json::value_t::array: {
            JsonArray array;
            for (const auto& element : value) array.push_back(converted(element));
            return JsonValue(std::move(array));
        }
        case nlohmann::json::value_t::object: {
            JsonObject object;
            for (const auto& [key, member] : value.items()) object.set(key, converted(member));
            return JsonValue(std::move(object));
        }
        default: std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto ours = JsonValue::parse(text);
    // nlohmann takes a NUL byte for the end of the text; no JSON text holds one, raw or in a string.
    if (text.find('\0') != std::string_view::npos) {
        check(!ours);
        return 0;
    }
    const auto theirs = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!theirs.is_discarded()) check(ours.has_value() || depthOf(theirs) > kMaxDepth);
    if (!ours) return 0;
    const bool nonFinite = qor::fuzz::holdsNonFinite(*ours);
    check(!theirs.is_discarded() || nonFinite);
    if (!theirs.is_discarded()) check(*ours == converted(theirs));

    const auto written = ours->write();
    if (!written) {
        check(nonFinite);
        return 0;
    }
    check(!nonFinite);
    const auto reread = JsonValue::parse(*written);
    check(reread.has_value() && *reread == *ours);
    check(nlohmann::json::accept(*written));
    // The text is stable from the second writing on ("-0" of -0.0 reads back as the integer 0).
    const auto second = reread->write();
    check(second.has_value());
    const auto third = JsonValue::parse(*second);
    check(third.has_value() && third->write() == *second);

    const auto styled = ours->write({.sortedKeys = true, .escapeSlashes = true, .prettyPrinted = true});
    check(styled.has_value());
    const auto restyled = JsonValue::parse(*styled);
    check(restyled.has_value() && *restyled == *ours);
    return 0;
}
