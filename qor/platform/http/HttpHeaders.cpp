#include "qor/platform/http/HttpHeaders.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <vector>

namespace qor::platform {

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Each field's packed text: the two lengths, then the name and the value.
constexpr std::size_t kLengths = 2 * sizeof(std::size_t);

std::size_t lengthAt(const char* at) {
    std::size_t length = 0;
    std::memcpy(&length, at, sizeof length);
    return length;
}

void putLength(char* at, std::size_t length) { std::memcpy(at, &length, sizeof length); }

// Writes the field's packed text at `out`, which has room for kLengths + name + value bytes.
void pack(char* out, std::string_view name, std::string_view value) {
    putLength(out, name.size());
    putLength(out + sizeof(std::size_t), value.size());
    out += kLengths;
    if (!name.empty()) std::memcpy(out, name.data(), name.size());
    if (!value.empty()) std::memcpy(out + name.size(), value.data(), value.size());
}

bool pointsInto(const std::string& text, std::string_view part) {
    const std::less<const char*> before;
    return !part.empty() && !before(part.data(), text.data()) && before(part.data(), text.data() + text.size());
}

// Nearly every answer has a few fields, and comparing a few names is cheaper than hashing them.
constexpr std::size_t kFewFields = 16;

template <class Fields>
bool namesRepeat(const Fields& fields, std::size_t count) {
    if (count <= kFewFields) {
        for (auto i = fields.begin(); i != fields.end(); ++i) {
            for (auto j = std::next(i); j != fields.end(); ++j) {
                if (HttpHeaders::equalNames((*i).name, (*j).name)) return true;
            }
        }
        return false;
    }
    std::unordered_map<std::string, bool> seen;
    seen.reserve(count);
    for (const HttpHeaderField field : fields) {
        std::string key(field.name);
        for (char& c : key) c = asciiLower(c);
        if (!seen.try_emplace(std::move(key), true).second) return true;
    }
    return false;
}

// Each name once, in the place it was first seen, with the spelling and value of its last repetition: what setting
// the fields one after another leaves.
template <class Fields>
HttpFieldList merged(const Fields& fields, std::size_t count) {
    std::vector<HttpHeaderField> winners;
    winners.reserve(count);
    if (count <= kFewFields) {
        for (const HttpHeaderField field : fields) {
            const auto earlier = std::ranges::find_if(
                winners, [&](const HttpHeaderField& w) { return HttpHeaders::equalNames(w.name, field.name); });
            if (earlier == winners.end()) {
                winners.push_back(field);
            } else {
                *earlier = field;
            }
        }
    } else {
        std::unordered_map<std::string, std::size_t> positions;
        positions.reserve(count);
        for (const HttpHeaderField field : fields) {
            std::string key(field.name);
            for (char& c : key) c = asciiLower(c);
            const auto [it, added] = positions.try_emplace(std::move(key), winners.size());
            if (added) {
                winners.push_back(field);
            } else {
                winners[it->second] = field;
            }
        }
    }
    HttpFieldList list;
    std::size_t bytes = 0;
    for (const auto& w : winners) bytes += kLengths + w.name.size() + w.value.size();
    list.reserve(bytes);
    for (const auto& w : winners) list.append(w.name, w.value);
    return list;
}

}  // namespace

HttpHeaderField HttpFieldList::Iterator::operator*() const {
    const std::size_t nameSize = lengthAt(at_);
    const std::size_t valueSize = lengthAt(at_ + sizeof(std::size_t));
    const char* name = at_ + kLengths;
    return {std::string_view(name, nameSize), std::string_view(name + nameSize, valueSize)};
}

HttpFieldList::Iterator& HttpFieldList::Iterator::operator++() {
    at_ += kLengths + lengthAt(at_) + lengthAt(at_ + sizeof(std::size_t));
    return *this;
}

std::size_t HttpFieldList::endOfFieldAt(std::size_t at) const {
    const char* field = packed_.data() + at;
    return at + kLengths + lengthAt(field) + lengthAt(field + sizeof(std::size_t));
}

void HttpFieldList::append(std::string_view name, std::string_view value) {
    if (pointsInto(packed_, name) || pointsInto(packed_, value)) {
        const std::string ownName(name);
        const std::string ownValue(value);
        append(ownName, ownValue);
        return;
    }
    const std::size_t at = packed_.size();
    packed_.resize(at + kLengths + name.size() + value.size());
    pack(packed_.data() + at, name, value);
    lastAt_ = at;
    ++count_;
}

void HttpFieldList::extendLastValue(std::string_view more) {
    if (pointsInto(packed_, more)) {
        const std::string own(more);
        extendLastValue(own);
        return;
    }
    char* last = packed_.data() + lastAt_;
    putLength(last + sizeof(std::size_t), lengthAt(last + sizeof(std::size_t)) + more.size());
    packed_.append(more);
}

std::optional<std::string_view> HttpFieldList::lastValue(std::string_view name) const {
    std::optional<std::string_view> found;
    for (const HttpHeaderField field : *this) {
        if (HttpHeaders::equalNames(field.name, name)) found = field.value;
    }
    return found;
}

void HttpFieldList::clear() {
    packed_.clear();
    count_ = 0;
    lastAt_ = 0;
}

bool HttpHeaders::equalNames(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

HttpHeaders::HttpHeaders(std::initializer_list<Field> fields)
    : HttpHeaders(std::span<const Field>(fields.begin(), fields.size())) {}

HttpHeaders::HttpHeaders(std::span<const Field> fields) : fields_(merged(fields, fields.size())) {}

HttpHeaders::HttpHeaders(HttpFieldList&& fields) {
    if (namesRepeat(fields, fields.size())) {
        fields_ = merged(fields, fields.size());
    } else {
        fields_ = std::move(fields);
        fields.clear();
    }
}

std::size_t HttpHeaders::find(std::string_view name) const {
    const char* begin = fields_.packed_.data();
    for (auto it = fields_.begin(); it != fields_.end(); ++it) {
        if (equalNames((*it).name, name)) return static_cast<std::size_t>(it.at_ - begin);
    }
    return std::string::npos;
}

void HttpHeaders::set(std::string_view name, std::string_view value) {
    const std::size_t at = find(name);
    if (at == std::string::npos) {
        fields_.append(name, value);
        return;
    }
    std::string& packed = fields_.packed_;
    if (pointsInto(packed, name) || pointsInto(packed, value)) {
        const std::string ownName(name);
        const std::string ownValue(value);
        set(ownName, ownValue);
        return;
    }
    const std::size_t oldSize = fields_.endOfFieldAt(at) - at;
    const std::size_t newSize = kLengths + name.size() + value.size();
    packed.replace(at, oldSize, newSize, '\0');
    pack(packed.data() + at, name, value);
    if (at < fields_.lastAt_) fields_.lastAt_ = fields_.lastAt_ + newSize - oldSize;
}

void HttpHeaders::remove(std::string_view name) {
    const std::size_t at = find(name);
    if (at == std::string::npos) return;
    fields_.packed_.erase(at, fields_.endOfFieldAt(at) - at);
    --fields_.count_;
    // The last field begins where the one before the end does; found by walking, as removing is rare.
    fields_.lastAt_ = 0;
    const char* begin = fields_.packed_.data();
    for (auto it = fields_.begin(); it != fields_.end(); ++it) {
        fields_.lastAt_ = static_cast<std::size_t>(it.at_ - begin);
    }
}

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
    const std::size_t at = find(name);
    if (at == std::string::npos) return std::nullopt;
    return std::string((*HttpFieldList::Iterator(fields_.packed_.data() + at)).value);
}

bool HttpHeaders::contains(std::string_view name) const { return find(name) != std::string::npos; }

}  // namespace qor::platform
