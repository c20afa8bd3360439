// Internal: the header fields of a request or response.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor::platform {

// Header fields of a request or response, in first-seen order. Names compare without regard to ASCII case;
// setting a name that is already present replaces that field (name spelling and value) in place, so a later
// duplicate wins. Every field lives in one text, read through views: an answer's fields cost one allocation, not
// two strings each.
class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;
    // A field as stored: views into the headers' text, valid until the headers change or go.
    struct FieldView : std::pair<std::string_view, std::string_view> {
        using pair::pair;
        friend bool operator==(const FieldView& a, const Field& b) {
            return a.first == b.first && a.second == b.second;
        }
    };

    class Iterator {
    public:
        using value_type = FieldView;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        FieldView operator*() const;
        Iterator& operator++();
        Iterator operator++(int) {
            Iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        friend class HttpHeaders;
        explicit Iterator(const char* at) : at_(at) {}
        const char* at_ = nullptr;
    };
    // The fields in order; `[i]` walks to the i-th.
    class Fields {
    public:
        Iterator begin() const { return begin_; }
        Iterator end() const { return end_; }
        FieldView operator[](std::size_t index) const { return *std::next(begin_, static_cast<std::ptrdiff_t>(index)); }

    private:
        friend class HttpHeaders;
        Fields(Iterator begin, Iterator end) : begin_(begin), end_(end) {}
        Iterator begin_;
        Iterator end_;
    };

    HttpHeaders() = default;
    HttpHeaders(const HttpHeaders&) = default;
    HttpHeaders& operator=(const HttpHeaders&) = default;
    // Leaves the source empty.
    HttpHeaders(HttpHeaders&& other) noexcept
        : text_(std::move(other.text_)),
          count_(std::exchange(other.count_, 0)),
          lastAt_(std::exchange(other.lastAt_, 0)) {
        other.text_.clear();
    }
    HttpHeaders& operator=(HttpHeaders&& other) noexcept {
        text_ = std::move(other.text_);
        other.text_.clear();
        count_ = std::exchange(other.count_, 0);
        lastAt_ = std::exchange(other.lastAt_, 0);
        return *this;
    }
    HttpHeaders(std::initializer_list<Field> fields);
    // The fields as set() one after another would leave them, in time linear in their number.
    explicit HttpHeaders(const std::vector<Field>& fields);

    void set(std::string_view name, std::string_view value);
    void remove(std::string_view name);
    std::optional<std::string> get(std::string_view name) const;
    // The value as a view into the headers.
    std::optional<std::string_view> find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name).has_value(); }

    Fields fields() const { return {Iterator(text_.data()), Iterator(text_.data() + text_.size())}; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Keeps the room the text had.
    void clear();

    // Gathering an answer's fields as they come, duplicates and all, then merging them once: appendRaw() adds a
    // field, extendLast() continues the last one's value (a folded line), findLast() reads the last of a name, and
    // mergeRepeated() leaves what set() in turn would have.
    void reserve(std::size_t bytes) { text_.reserve(bytes); }
    void appendRaw(std::string_view name, std::string_view value);
    void extendLast(std::string_view more);
    std::optional<std::string_view> findLast(std::string_view name) const;
    void mergeRepeated();

    // The same fields in the same order make the same text.
    bool operator==(const HttpHeaders&) const = default;

    // Most names differ in length, which is decided here without a call.
    static bool equalNames(std::string_view a, std::string_view b) {
        return a.size() == b.size() && equalSizedNames(a, b);
    }

private:
    static bool equalSizedNames(std::string_view a, std::string_view b);
    // Each field is its name's and its value's lengths (32 bits each), then the name, then the value.
    static constexpr std::size_t kLengths = 2 * sizeof(std::uint32_t);
    void rebuild(const std::vector<FieldView>& fields);

    std::string text_;
    std::size_t count_ = 0;
    // Where the last field begins in the text.
    std::size_t lastAt_ = 0;
};

}  // namespace qor::platform
