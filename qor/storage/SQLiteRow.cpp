/*
 * Keeps one record as a map from column name to JSON value and turns stored values into the text
 * used for matching and ordering. Names are normalised when stored and again when looked up or
 * erased, so both sides of a comparison have the same form. Reads by name go through find, on
 * which operator[] and text build; text then hands the value to sqliteValueText.
 */
#include "qor/storage/SQLiteRow.h"

#include <algorithm>

#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"

namespace qor {

using platform::JsonValue;

namespace {

// Pure ASCII is its own NFC form, so callers can skip normalising it.
bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Static, so the reference operator[] returns for a missing column stays valid.
const JsonValue& nullValue() {
    static const JsonValue value;
    return value;
}

}  // namespace

std::string sqliteNormalized(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    return platform::text::nfc(text);
}

SQLiteRow::SQLiteRow(std::initializer_list<std::pair<std::string_view, JsonValue>> columns) {
    for (const auto& [column, value] : columns) set(column, value);
}

const JsonValue* SQLiteRow::find(std::string_view column) const {
    // The transparent std::less<> lets an ASCII name be looked up without building a string.
    auto found = isAscii(column) ? columns_.find(column) : columns_.find(platform::text::nfc(column));
    return found == columns_.end() ? nullptr : &found->second;
}

const JsonValue& SQLiteRow::operator[](std::string_view column) const {
    const JsonValue* value = find(column);
    return value ? *value : nullValue();
}

void SQLiteRow::set(std::string_view column, JsonValue value) {
    columns_.insert_or_assign(sqliteNormalized(column), std::move(value));
}

bool SQLiteRow::erase(std::string_view column) {
    auto found = columns_.find(sqliteNormalized(column));
    if (found == columns_.end()) return false;
    columns_.erase(found);
    return true;
}

std::string SQLiteRow::text(std::string_view column) const {
    const JsonValue* value = find(column);
    return value ? sqliteValueText(*value) : std::string();
}

std::string sqliteValueText(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::null: return {};
        case JsonValue::Kind::boolean: return *value.asBool() ? "true" : "false";
        case JsonValue::Kind::integer: return std::to_string(*value.asInt64());
        case JsonValue::Kind::floating: return platform::text::doubleDescription(*value.rawDouble());
        case JsonValue::Kind::string: return *value.ifString();
        case JsonValue::Kind::array:
        case JsonValue::Kind::object:
        case JsonValue::Kind::opaque: {
            platform::JsonWriteOptions options;
            // Sorted keys give equal objects equal text, whatever order their members were added
            // in.
            options.sortedKeys = true;
            auto written = value.write(options);
            // A failed write reads like an absent value.
            return written ? *written : std::string();
        }
    }
    return {};
}

}  // namespace qor
