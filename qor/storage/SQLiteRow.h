// Internal: one record of the table store.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qor/platform/json/JsonValue.h"

namespace qor {

// Arguments for the "?" of a where clause; none when absent.
using SQLWhereArgs = std::optional<std::vector<std::string>>;

// One record of the table store: column name to value. A null value stands for an absent one, so a column can
// be held with no value. Column names that are canonically equivalent (equal after NFC normalisation) name the
// same column, whichever form is used to store or look it up.
class SQLiteRow {
public:
    using Columns = std::map<std::string, platform::JsonValue, std::less<>>;
    using const_iterator = Columns::const_iterator;

    SQLiteRow() = default;
    SQLiteRow(std::initializer_list<std::pair<std::string_view, platform::JsonValue>> columns);

    const platform::JsonValue* find(std::string_view column) const;
    bool contains(std::string_view column) const { return find(column) != nullptr; }
    // The column's value; null when the row does not hold it.
    const platform::JsonValue& operator[](std::string_view column) const;
    void set(std::string_view column, platform::JsonValue value);
    bool erase(std::string_view column);

    std::size_t size() const { return columns_.size(); }
    bool empty() const { return columns_.empty(); }
    // Columns in the order of their (normalised) names.
    const_iterator begin() const { return columns_.begin(); }
    const_iterator end() const { return columns_.end(); }

    // What the column reads as when rows are matched and ordered: see sqliteValueText.
    std::string text(std::string_view column) const;

    bool operator==(const SQLiteRow&) const = default;

private:
    Columns columns_;
};

// The text of a stored value: a text unchanged, integers in decimal, flags as true or false, floating-point numbers
// in their shortest form with at least one fractional digit ("2.0"), arrays and objects as compact JSON with sorted
// keys, and an absent value as the empty text.
std::string sqliteValueText(const platform::JsonValue& value);

// The NFC form under which names, keys and texts are compared.
std::string sqliteNormalized(std::string_view text);

}  // namespace qor
