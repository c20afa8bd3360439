#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qor::platform {

// A header field as read from its list: both views point into the list's text and last while the list is left
// unchanged.
struct HttpHeaderField {
    std::string_view name;
    std::string_view value;

    bool operator==(const HttpHeaderField&) const = default;
};

// Header fields in the order given, duplicates kept, every name and value packed into one text (each field its two
// lengths, then its name and value), so that a response's fields are one block however long their values are.
class HttpFieldList {
public:
    class Iterator {
    public:
        using iterator_concept = std::forward_iterator_tag;
        using iterator_category = std::input_iterator_tag;
        using value_type = HttpHeaderField;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        HttpHeaderField operator*() const;
        Iterator& operator++();
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        friend class HttpFieldList;
        friend class HttpHeaders;
        explicit Iterator(const char* at) : at_(at) {}
        const char* at_ = nullptr;
    };

    Iterator begin() const { return Iterator(packed_.data()); }
    Iterator end() const { return Iterator(packed_.data() + packed_.size()); }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    void append(std::string_view name, std::string_view value);
    // Continues the last field's value; there must be one.
    void extendLastValue(std::string_view more);
    // The value of the last field named `name` (case-insensitively), as a later duplicate wins.
    std::optional<std::string_view> lastValue(std::string_view name) const;
    void clear();
    // Room for `bytes` of packed text.
    void reserve(std::size_t bytes) { packed_.reserve(bytes); }

    bool operator==(const HttpFieldList&) const = default;

private:
    friend class HttpHeaders;
    // The packed text of one field starting at `at`: its offset one past the field's end.
    std::size_t endOfFieldAt(std::size_t at) const;

    std::string packed_;
    std::size_t count_ = 0;
    // Where the last field begins.
    std::size_t lastAt_ = 0;
};

// Header fields of a request or response, in first-seen order. Names compare without regard to ASCII case;
// setting a name that is already present replaces that field (name spelling and value) in place, so a later
// duplicate wins.
class HttpHeaders {
public:
    using Field = HttpHeaderField;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields);
    // The fields as set() one after another would leave them, in time linear in their number.
    explicit HttpHeaders(std::span<const Field> fields);
    // The same for fields gathered as they came; their text is taken over when no name repeats.
    explicit HttpHeaders(HttpFieldList&& fields);

    void set(std::string_view name, std::string_view value);
    void remove(std::string_view name);
    std::optional<std::string> get(std::string_view name) const;
    bool contains(std::string_view name) const;

    // Each name once; the views last until the headers change.
    const HttpFieldList& fields() const { return fields_; }
    std::size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }
    void clear() { fields_.clear(); }

    // Fields are packed alike for alike sequences, so the texts compare as the fields do.
    bool operator==(const HttpHeaders&) const = default;

    static bool equalNames(std::string_view a, std::string_view b);

private:
    // Where the field named `name` begins in the packed text, or npos.
    std::size_t find(std::string_view name) const;
    void mergeFrom(const HttpFieldList& gathered);

    HttpFieldList fields_;
};

}  // namespace qor::platform
