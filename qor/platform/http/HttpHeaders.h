// Internal: the header fields of a request or response.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor::platform {

// Header fields of a request or response, in first-seen order. Names compare without regard to ASCII case;
// setting a name that is already present replaces that field (name spelling and value) in place, so a later
// duplicate wins.
class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields);
    // The fields as set() one after another would leave them, in time linear in their number.
    explicit HttpHeaders(std::vector<Field> fields);

    void set(std::string name, std::string value);
    void remove(std::string_view name);
    std::optional<std::string> get(std::string_view name) const;
    bool contains(std::string_view name) const;

    const std::vector<Field>& fields() const { return fields_; }
    // Hands the fields over without copying them; leaves the headers empty.
    std::vector<Field> takeFields() && { return std::exchange(fields_, {}); }
    std::size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }
    void clear() { fields_.clear(); }

    bool operator==(const HttpHeaders&) const = default;

    static bool equalNames(std::string_view a, std::string_view b);

private:
    std::vector<Field> fields_;
};

}  // namespace qor::platform
