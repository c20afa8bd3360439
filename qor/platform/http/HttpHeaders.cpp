#include "qor/platform/http/HttpHeaders.h"

#include <algorithm>
#include <unordered_map>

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

HttpHeaders::HttpHeaders(std::vector<Field> fields) {
    // Nearly every answer has a few fields, and comparing a few names is cheaper than hashing them. They are
    // merged in place, in the vector handed over, which needs no second allocation.
    if (fields.size() <= 16) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const auto earlier = std::find_if(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(kept),
                                              [&](const Field& f) { return equalNames(f.first, fields[i].first); });
            if (earlier != fields.begin() + static_cast<std::ptrdiff_t>(kept)) {
                *earlier = std::move(fields[i]);
            } else if (i != kept) {
                fields[kept++] = std::move(fields[i]);
            } else {
                ++kept;
            }
        }
        fields.resize(kept);
        fields_ = std::move(fields);
        return;
    }
    fields_.reserve(fields.size());
    std::unordered_map<std::string, std::size_t> positions;
    positions.reserve(fields.size());
    for (Field& field : fields) {
        std::string key = field.first;
        for (char& c : key) c = asciiLower(c);
        const auto [it, added] = positions.try_emplace(std::move(key), fields_.size());
        if (added) {
            fields_.push_back(std::move(field));
        } else {
            fields_[it->second] = std::move(field);
        }
    }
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
