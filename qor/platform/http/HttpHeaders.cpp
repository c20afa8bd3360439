/*
 * Stores header fields back to back in one string, each as two 32-bit lengths followed by the name
 * and the value, so a lookup is a linear walk without an allocation per field. Appending writes a
 * record at the end and remembers its offset, which lets the last value be extended in place.
 * Replacing, removing and merging collect views of the wanted fields and rebuild the text from
 * them. Names compare without regard to ASCII case. Views handed out point into the text and hold
 * only until it changes.
 */
#include "qor/platform/http/HttpHeaders.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace qor::platform {

namespace {
// Independent of the locale; bytes outside A to Z, also those above 127, come back unchanged.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Copied out rather than read through a cast pointer: records follow each other without padding,
// so a length may sit at an unaligned address.
std::uint32_t lengthAt(const char* at) {
    std::uint32_t length = 0;
    std::memcpy(&length, at, sizeof length);
    return length;
}

// Copies `part` to `at`; answers the end.
char* put(char* at, std::string_view part) {
    if (!part.empty()) std::memcpy(at, part.data(), part.size());
    return at + part.size();
}
}  // namespace

// The name starts after both lengths and the value right after the name. Nothing is copied, so the
// views last only as long as the text stays put.
HttpHeaders::FieldView HttpHeaders::Iterator::operator*() const {
    const std::uint32_t nameLength = lengthAt(at_);
    const std::uint32_t valueLength = lengthAt(at_ + sizeof(std::uint32_t));
    const char* name = at_ + kLengths;
    return {std::string_view(name, nameLength), std::string_view(name + nameLength, valueLength)};
}

HttpHeaders::Iterator& HttpHeaders::Iterator::operator++() {
    // Steps over one whole record: a 4-byte name with a 3-byte value moves by kLengths + 7.
    at_ += kLengths + lengthAt(at_) + lengthAt(at_ + sizeof(std::uint32_t));
    return *this;
}

// Both names must have the same length, since only the size of `a` is looked at. The empty test
// comes first because an empty view may have a null pointer, which memcmp must not get.
bool HttpHeaders::equalSizedNames(std::string_view a, std::string_view b) {
    // Names nearly always come spelt as compared.
    if (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0) return true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

// Goes through set(), so a name given twice keeps its first place with the last value.
HttpHeaders::HttpHeaders(std::initializer_list<Field> fields) {
    for (const auto& [name, value] : fields) set(name, value);
}

HttpHeaders::HttpHeaders(const std::vector<Field>& fields) {
    // Sums the exact size first, so the appends below need no further allocation. Repeated names
    // are appended as they come and merged once at the end, instead of searching before each one.
    std::size_t bytes = 0;
    for (const auto& [name, value] : fields) bytes += kLengths + name.size() + value.size();
    text_.reserve(bytes);
    for (const auto& [name, value] : fields) appendRaw(name, value);
    mergeRepeated();
}

void HttpHeaders::clear() {
    text_.clear();
    count_ = 0;
    lastAt_ = 0;
}

void HttpHeaders::appendRaw(std::string_view name, std::string_view value) {
    // Kept as an offset and not a pointer, so it stays right when the text moves to a larger
    // buffer.
    lastAt_ = text_.size();
    const std::size_t size = lastAt_ + kLengths + name.size() + value.size();
    // The name or value may view this text: when it must grow, the old room stays until they are copied.
    std::string old;
    if (size > text_.capacity()) {
        // At least doubles the room, so a run of appends does not copy the whole text each time.
        old.reserve(std::max(size, 2 * text_.capacity()));
        old.append(text_);
        old.swap(text_);
    }
    // One write of the whole field: four appends each checked the room and copied apart.
    text_.resize_and_overwrite(size, [&](char* at, std::size_t) {
        const std::array lengths{static_cast<std::uint32_t>(name.size()), static_cast<std::uint32_t>(value.size())};
        std::memcpy(at + lastAt_, lengths.data(), kLengths);
        put(put(at + lastAt_ + kLengths, name), value);
        return size;
    });
    ++count_;
}

void HttpHeaders::extendLast(std::string_view more) {
    // With no field there is no value to extend, and the call does nothing.
    if (count_ == 0) return;
    // The last field's value ends the text.
    const std::uint32_t valueLength = lengthAt(text_.data() + lastAt_ + sizeof(std::uint32_t));
    const auto extended = static_cast<std::uint32_t>(valueLength + more.size());
    // The length is patched before the append, which may move the buffer. A 3-byte value extended
    // by 2 bytes gets length 5, and its new bytes fall right behind the old ones.
    std::memcpy(text_.data() + lastAt_ + sizeof(std::uint32_t), &extended, sizeof extended);
    text_.append(more);
}

std::optional<std::string_view> HttpHeaders::find(std::string_view name) const {
    for (const auto& [fieldName, value] : fields()) {
        if (equalNames(fieldName, name)) return value;
    }
    return std::nullopt;
}

// Walks to the end instead of stopping at the first match, so of several equal names the last one
// counts.
std::optional<std::string_view> HttpHeaders::findLast(std::string_view name) const {
    std::optional<std::string_view> found;
    for (const auto& [fieldName, value] : fields()) {
        if (equalNames(fieldName, name)) found = value;
    }
    return found;
}

// Returns a copy that stays valid after the headers change, unlike the view from find().
std::optional<std::string> HttpHeaders::get(std::string_view name) const {
    if (auto value = find(name)) return std::string(*value);
    return std::nullopt;
}

void HttpHeaders::mergeRepeated() {
    // Nearly every answer has a few fields, none repeated: comparing a few names is cheaper than hashing them, and
    // finding no repetition leaves the text as it is.
    std::vector<FieldView> kept;
    if (count_ <= 16) {
        bool repeated = false;
        for (auto it = fields().begin(); it != fields().end() && !repeated; ++it) {
            const std::string_view name = (*it).first;
            for (auto later = std::next(it); later != fields().end(); ++later) {
                const std::string_view other = (*later).first;
                if (name.size() == other.size() && equalSizedNames(name, other)) {
                    repeated = true;
                    break;
                }
            }
        }
        if (!repeated) return;
        for (const FieldView field : fields()) {
            const auto earlier =
                std::ranges::find_if(kept, [&](const FieldView& f) { return equalNames(f.first, field.first); });
            // The later field takes over the place of the earlier one, name spelling included:
            // A:1, B:2, a:3 becomes a:3, B:2.
            if (earlier != kept.end()) {
                *earlier = field;
            } else {
                kept.push_back(field);
            }
        }
    } else {
        kept.reserve(count_);
        // Maps a lower-cased name to its index in `kept`, which avoids comparing each name with
        // all others once there are more than 16 fields.
        std::unordered_map<std::string, std::size_t> positions;
        positions.reserve(count_);
        for (const FieldView field : fields()) {
            std::string key(field.first);
            for (char& c : key) c = asciiLower(c);
            // kept.size() is the index the field gets if the name is new; for a known name the
            // stored index stays and its field is overwritten.
            const auto [it, added] = positions.try_emplace(std::move(key), kept.size());
            if (added) {
                kept.push_back(field);
            } else {
                kept[it->second] = field;
            }
        }
        // Equal counts mean that no name was repeated, so the text can stay.
        if (kept.size() == count_) return;
    }
    rebuild(kept);
}

void HttpHeaders::rebuild(const std::vector<FieldView>& fields) {
    // The views point into the old text, which stays until the new one is whole.
    std::string old = std::move(text_);
    text_ = std::string();
    count_ = 0;
    lastAt_ = 0;
    std::size_t bytes = 0;
    for (const auto& [name, value] : fields) bytes += kLengths + name.size() + value.size();
    text_.reserve(bytes);
    for (const auto& [name, value] : fields) appendRaw(name, value);
}

void HttpHeaders::set(std::string_view name, std::string_view value) {
    if (!contains(name)) {
        appendRaw(name, value);
        return;
    }
    // The name or value may view this text: copied before it changes.
    const std::string newName(name);
    const std::string newValue(value);
    std::vector<FieldView> fields;
    fields.reserve(count_);
    for (const FieldView field : this->fields()) {
        // Each field of that name gets the new value and the new spelling; the others keep their
        // content and order.
        fields.push_back(equalNames(field.first, newName) ? FieldView(newName, newValue) : field);
    }
    rebuild(fields);
}

void HttpHeaders::remove(std::string_view name) {
    // Returning early for an absent name spares the rebuild and leaves existing views valid.
    if (!contains(name)) return;
    std::vector<FieldView> fields;
    fields.reserve(count_);
    for (const FieldView field : this->fields()) {
        if (!equalNames(field.first, name)) fields.push_back(field);
    }
    rebuild(fields);
}

}  // namespace qor::platform
