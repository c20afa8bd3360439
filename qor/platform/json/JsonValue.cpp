#include "qor/platform/json/JsonValue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "qor/platform/text/Base64.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"

namespace qor::platform {

namespace {

constexpr std::size_t kMaxDepth = 512;
// Objects up to this size are searched in order: cheaper than a hash index for the records servers send.
constexpr std::size_t kIndexThreshold = 32;

const JsonValue& nullValue() {
    static const JsonValue value;
    return value;
}

// Exact comparison of an integer with a double, without rounding either.
bool sameNumber(std::int64_t integer, double floating) {
    const auto whole = text::exactInt64(floating);
    return whole && *whole == integer;
}

// ---- reading -------------------------------------------------------------------------------------------------

// Builds our value straight from nlohmann's token stream, so no intermediate nlohmann tree is made.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
public:
    JsonValue root;
    std::string error;

    bool null() override { return add(JsonValue()); }
    bool boolean(bool value) override { return add(JsonValue(value)); }
    bool number_integer(number_integer_t value) override { return add(JsonValue(static_cast<std::int64_t>(value))); }
    bool number_unsigned(number_unsigned_t value) override { return add(JsonValue(static_cast<std::uint64_t>(value))); }
    bool number_float(number_float_t value, const string_t&) override { return add(JsonValue(value)); }
    bool string(string_t& value) override { return add(JsonValue(std::move(value))); }
    bool binary(binary_t&) override {
        error = "binary values are not JSON";
        return false;
    }
    bool start_object(std::size_t) override { return open(JsonValue(JsonObject{})); }
    bool key(string_t& value) override {
        pendingKey_ = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonValue(JsonArray{})); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error = ex.what();
        return false;
    }

private:
    JsonValue* place(JsonValue value) {
        if (open_.empty()) {
            root = std::move(value);
            return &root;
        }
        JsonValue* parent = open_.back();
        if (JsonArray* array = parent->ifArray()) {
            array->push_back(std::move(value));
            return &array->back();
        }
        return &parent->ifObject()->set(std::move(pendingKey_), std::move(value));
    }
    bool add(JsonValue value) {
        place(std::move(value));
        return true;
    }
    bool open(JsonValue container) {
        if (open_.size() >= kMaxDepth) {
            error = "JSON nested deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        // A container's parent is not touched again until the container closes, so the pointer stays valid.
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    std::vector<JsonValue*> open_;
    std::string pendingKey_;
};

// ---- writing -------------------------------------------------------------------------------------------------

class Writer {
public:
    explicit Writer(const JsonWriteOptions& options) : options_(options) {}

    std::string out;
    std::string error;

    bool write(const JsonValue& value, std::size_t depth) {
        if (depth > kMaxDepth) {
            error = "JSON nested deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        switch (value.kind()) {
            case JsonValue::Kind::null: out += "null"; return true;
            case JsonValue::Kind::boolean: out += *value.asBool() ? "true" : "false"; return true;
            case JsonValue::Kind::integer: {
                char buffer[24];
                const auto end = std::to_chars(buffer, buffer + sizeof buffer, *value.asInt64()).ptr;
                out.append(buffer, static_cast<std::size_t>(end - buffer));
                return true;
            }
            case JsonValue::Kind::floating: return writeDouble(*value.asDouble());
            case JsonValue::Kind::string: writeString(*value.ifString()); return true;
            case JsonValue::Kind::array: return writeArray(*value.ifArray(), depth);
            case JsonValue::Kind::object: return writeObject(*value.ifObject(), depth);
            case JsonValue::Kind::opaque:
                error = "Invalid value (an opaque object) in JSON write";
                return false;
        }
        return false;
    }

private:
    bool writeDouble(double number) {
        if (!std::isfinite(number)) {
            error = std::string("Invalid number value (") + (std::isnan(number) ? "NaN" : "infinite") + ") in JSON write";
            return false;
        }
        std::string text = text::doubleDescription(number);
        if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
        out += text;
        return true;
    }

    void writeString(const std::string& raw) {
        if (!text::isValidUtf8(raw)) {
            writeValidString(text::repairedUtf8(raw));
        } else {
            writeValidString(raw);
        }
    }

    void writeValidString(std::string_view value) {
        out.push_back('"');
        std::size_t runStart = 0;
        for (std::size_t i = 0; i < value.size(); ++i) {
            const char c = value[i];
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && c != '"' && c != '\\' && (c != '/' || !options_.escapeSlashes)) continue;
            out.append(value.data() + runStart, i - runStart);
            runStart = i + 1;
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '/': out += "\\/"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default: {
                    static constexpr char kDigits[] = "0123456789abcdef";
                    out += "\\u00";
                    out.push_back(kDigits[byte >> 4]);
                    out.push_back(kDigits[byte & 0x0F]);
                }
            }
        }
        out.append(value.data() + runStart, value.size() - runStart);
        out.push_back('"');
    }

    void newline(std::size_t depth) {
        if (!options_.prettyPrinted) return;
        out.push_back('\n');
        out.append(depth * 2, ' ');
    }

    bool writeArray(const JsonArray& array, std::size_t depth) {
        out.push_back('[');
        bool first = true;
        for (const JsonValue& element : array) {
            if (!first) out.push_back(',');
            first = false;
            newline(depth + 1);
            if (!write(element, depth + 1)) return false;
        }
        if (!array.empty()) newline(depth);
        out.push_back(']');
        return true;
    }

    bool writeObject(const JsonObject& object, std::size_t depth) {
        out.push_back('{');
        bool first = true;
        auto member = [&](const JsonObject::Entry& entry) {
            if (!first) out.push_back(',');
            first = false;
            newline(depth + 1);
            writeString(entry.first);
            out += options_.prettyPrinted ? " : " : ":";
            return write(entry.second, depth + 1);
        };
        if (options_.sortedKeys) {
            std::vector<const JsonObject::Entry*> entries;
            entries.reserve(object.size());
            for (const auto& entry : object) entries.push_back(&entry);
            std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
            for (const JsonObject::Entry* entry : entries) {
                if (!member(*entry)) return false;
            }
        } else {
            for (const auto& entry : object) {
                if (!member(entry)) return false;
            }
        }
        if (!object.empty()) newline(depth);
        out.push_back('}');
        return true;
    }

    const JsonWriteOptions& options_;
};

}  // namespace

// ---- JsonObject --------------------------------------------------------------------------------------------------

JsonObject::JsonObject(std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries) set(entry.first, entry.second);
}

std::optional<std::size_t> JsonObject::position(std::string_view key) const {
    if (!index_.empty()) {
        const auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        return it->second;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key) return i;
    }
    return std::nullopt;
}

void JsonObject::rebuildIndex() {
    index_.clear();
    if (entries_.size() <= kIndexThreshold) return;
    index_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
}

const JsonValue* JsonObject::find(std::string_view key) const {
    const auto at = position(key);
    return at ? &entries_[*at].second : nullptr;
}

JsonValue* JsonObject::find(std::string_view key) {
    const auto at = position(key);
    return at ? &entries_[*at].second : nullptr;
}

const JsonValue& JsonObject::operator[](std::string_view key) const {
    const JsonValue* value = find(key);
    return value ? *value : nullValue();
}

JsonValue& JsonObject::operator[](std::string_view key) {
    if (JsonValue* value = find(key)) return *value;
    return set(std::string(key), JsonValue());
}

JsonValue& JsonObject::set(std::string key, JsonValue value) {
    if (const auto at = position(key)) {
        entries_[*at].second = std::move(value);
        return entries_[*at].second;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    if (!index_.empty()) {
        index_.emplace(entries_.back().first, entries_.size() - 1);
    } else if (entries_.size() > kIndexThreshold) {
        rebuildIndex();
    }
    return entries_.back().second;
}

bool JsonObject::erase(std::string_view key) {
    const auto at = position(key);
    if (!at) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*at));
    rebuildIndex();
    return true;
}

std::vector<std::string> JsonObject::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const Entry& entry : entries_) out.push_back(entry.first);
    return out;
}

bool JsonObject::operator==(const JsonObject& other) const {
    if (size() != other.size()) return false;
    for (const Entry& entry : entries_) {
        const JsonValue* theirs = other.find(entry.first);
        if (theirs == nullptr || !(*theirs == entry.second)) return false;
    }
    return true;
}

// ---- JsonOpaque --------------------------------------------------------------------------------------------------

std::string JsonOpaque::description() const {
    if (describe_ != nullptr && object_ != nullptr) return describe_(object_.get());
    return "<opaque object>";
}

// ---- JsonValue ---------------------------------------------------------------------------------------------------

JsonValue::JsonValue(const JsonValue& other) = default;
JsonValue::JsonValue(JsonValue&& other) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue& other) = default;
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;
JsonValue::~JsonValue() = default;

JsonValue JsonValue::fromDate(Date date) { return JsonValue(date.timeIntervalSinceReferenceDate()); }

JsonValue JsonValue::fromBytes(const Bytes& bytes) { return JsonValue(base64Encode(bytes)); }

std::expected<JsonValue, std::string> JsonValue::parse(std::string_view json) {
    Builder builder;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(json.begin(), json.end(), &builder, nlohmann::json::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false);
    } catch (const std::exception& ex) {
        builder.error = ex.what();
    }
    if (!ok) return std::unexpected(builder.error.empty() ? std::string("JSON parse error") : builder.error);
    return std::move(builder.root);
}

std::expected<JsonValue, std::string> JsonValue::parse(const Bytes& json) {
    return parse(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
}

std::optional<bool> JsonValue::asBool() const {
    if (const bool* value = std::get_if<bool>(&storage_)) return *value;
    return std::nullopt;
}

std::optional<std::int64_t> JsonValue::asInt64() const {
    if (const auto* integer = std::get_if<std::int64_t>(&storage_)) return *integer;
    if (const auto* floating = std::get_if<double>(&storage_)) return text::exactInt64(*floating);
    return std::nullopt;
}

std::optional<double> JsonValue::asDouble() const {
    if (const auto* integer = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*integer);
    if (const auto* floating = std::get_if<double>(&storage_)) return *floating;
    return std::nullopt;
}

std::optional<std::string> JsonValue::asString() const {
    if (const std::string* value = ifString()) return *value;
    return std::nullopt;
}

std::optional<Date> JsonValue::asDate() const {
    const auto seconds = asDouble();
    if (!seconds) return std::nullopt;
    return Date::fromReferenceSeconds(*seconds);
}

std::optional<Bytes> JsonValue::asBytes() const {
    if (const std::string* value = ifString()) return base64Decode(*value);
    return std::nullopt;
}

const JsonValue& JsonValue::operator[](std::string_view key) const {
    const JsonValue* value = find(key);
    return value ? *value : nullValue();
}

const JsonValue& JsonValue::operator[](std::size_t index) const {
    const JsonArray* array = ifArray();
    if (array == nullptr || index >= array->size()) return nullValue();
    return (*array)[index];
}

const JsonValue* JsonValue::find(std::string_view key) const {
    const JsonObject* object = ifObject();
    return object ? object->find(key) : nullptr;
}

std::size_t JsonValue::size() const {
    if (const JsonArray* array = ifArray()) return array->size();
    if (const JsonObject* object = ifObject()) return object->size();
    return 0;
}

JsonValue& JsonValue::member(std::string_view key) {
    if (!isObject()) storage_ = JsonObject{};
    return (*ifObject())[key];
}

JsonValue& JsonValue::set(std::string key, JsonValue value) {
    if (!isObject()) storage_ = JsonObject{};
    return ifObject()->set(std::move(key), std::move(value));
}

void JsonValue::push_back(JsonValue value) {
    if (!isArray()) storage_ = JsonArray{};
    ifArray()->push_back(std::move(value));
}

std::expected<std::string, std::string> JsonValue::write(const JsonWriteOptions& options) const {
    Writer writer(options);
    if (!writer.write(*this, 0)) return std::unexpected(std::move(writer.error));
    return std::move(writer.out);
}

bool JsonValue::operator==(const JsonValue& other) const {
    const Kind mine = kind();
    const Kind theirs = other.kind();
    if (mine == Kind::integer && theirs == Kind::floating) {
        return sameNumber(std::get<std::int64_t>(storage_), std::get<double>(other.storage_));
    }
    if (mine == Kind::floating && theirs == Kind::integer) {
        return sameNumber(std::get<std::int64_t>(other.storage_), std::get<double>(storage_));
    }
    return storage_ == other.storage_;
}

const char* toString(JsonValue::Kind kind) {
    switch (kind) {
        case JsonValue::Kind::null: return "null";
        case JsonValue::Kind::boolean: return "boolean";
        case JsonValue::Kind::integer: return "integer";
        case JsonValue::Kind::floating: return "floating";
        case JsonValue::Kind::string: return "string";
        case JsonValue::Kind::array: return "array";
        case JsonValue::Kind::object: return "object";
        case JsonValue::Kind::opaque: return "opaque";
    }
    return "unknown";
}

}  // namespace qor::platform
