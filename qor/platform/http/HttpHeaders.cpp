#include "qor/platform/http/HttpHeaders.h"

#include <algorithm>

namespace qor::platform {

namespace {
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool HttpHeaders::equalNames(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

HttpHeaders::HttpHeaders(std::initializer_list<Field> fields) {
    for (const auto& [name, value] : fields) set(name, value);
}

void HttpHeaders::set(std::string name, std::string value) {
    auto it = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return equalNames(f.first, name); });
    if (it == fields_.end()) {
        fields_.emplace_back(std::move(name), std::move(value));
    } else {
        it->first = std::move(name);
        it->second = std::move(value);
    }
}

void HttpHeaders::remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& f) { return equalNames(f.first, name); });
}

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
    for (const auto& [fieldName, value] : fields_) {
        if (equalNames(fieldName, name)) return value;
    }
    return std::nullopt;
}

bool HttpHeaders::contains(std::string_view name) const { return get(name).has_value(); }

}  // namespace qor::platform
