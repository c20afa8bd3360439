// Internal: writes compact JSON straight from typed values.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qor::platform {

class JsonValue;

// Writes compact JSON straight from typed values, member by member, exactly as JsonValue::write writes the tree
// the same calls would have built: for records that write themselves without building that tree first. A
// failure (a non-finite number, an opaque value) sticks: later calls write nothing and `finish` reports it.
//
//     JsonTextWriter out;
//     out.beginObject();
//     out.key("id");
//     out.value("a1");
//     out.endObject();
//     auto text = out.finish();  // {"id":"a1"}
class JsonTextWriter {
public:
    explicit JsonTextWriter(bool escapeSlashes = false) : escapeSlashes_(escapeSlashes) {}

    // Room for a text of about this many bytes, for a caller that knows roughly how long it will be.
    void reserve(std::size_t bytes) { out_.reserve(bytes); }
    // Writes into `room` (its text dropped, its capacity kept), before anything is written: a caller that writes
    // one document after another hands the last one's text back instead of growing a new one each time.
    void reuse(std::string&& room) {
        if (!out_.empty()) return;
        out_ = std::move(room);
        out_.clear();
    }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The name of the next member, inside an object.
    void key(std::string_view name);

    void null();
    void value(bool flag);
    // Integers as JsonValue keeps them: past the signed 64-bit range an unsigned one is a floating-point number.
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    void value(T number) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            if (number > static_cast<T>(INT64_MAX)) {
                floating(static_cast<double>(number));
                return;
            }
        }
        integer(static_cast<std::int64_t>(number));
    }
    template <std::floating_point T>
    void value(T number) {
        floating(static_cast<double>(number));
    }
    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(const std::string& text) { value(std::string_view(text)); }
    void value(const JsonValue& json);
    // A value this writer, or another with the same slash escaping, wrote before: appended as it stands, for a
    // caller that keeps the text of a part that comes out the same load after load.
    void rawValue(std::string_view json);
    // Members of an object such a writer wrote before, as the text between its braces, appended as they stand
    // inside the object open here: for a part of a record that comes out the same while another part changes.
    void rawMembers(std::string_view members);
    bool escapesSlashes() const { return escapeSlashes_; }

    // The text, or why it could not be written.
    std::expected<std::string, std::string> finish();

private:
    void integer(std::int64_t number);
    void floating(double number);
    // Writes the comma before an element or member, when one came before it.
    bool beginElement();

    struct Level {
        bool object = false;
        bool written = false;
    };
    Level& innermost();
    void enter(Level level);
    void leave();

    std::string out_;
    std::string error_;
    // The open objects and arrays, outermost first: the usual few in the writer itself, deeper ones after them.
    static constexpr std::size_t kNearLevels = 16;
    std::array<Level, kNearLevels> nearLevels_{};
    std::vector<Level> farLevels_;
    std::size_t depth_ = 0;
    bool afterKey_ = false;
    bool escapeSlashes_ = false;
};

}  // namespace qor::platform
