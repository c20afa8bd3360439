// Public: why a JSON value did not decode, for headers that only declare coding members.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qor::platform {
class JsonValue;
}  // namespace qor::platform

namespace qor {

// What a record's JSON declarations need (toJson, fromJson and their errors) without the JSON value itself or the
// coder's templates (JsonCoding.h): headers that only declare coding members include this one.

// Why a JSON value did not decode, and where: the coding path from the top value ("items[2].price").
struct JsonDecodingError {
    std::string path;
    std::string problem;

    // The error one level further out: under a member key or at an array index.
    JsonDecodingError atKey(std::string_view key) const;
    JsonDecodingError atIndex(std::size_t index) const;
    // "items[2].price: expected a number, found text"; just the problem at the top.
    std::string description() const;

    bool operator==(const JsonDecodingError&) const = default;
};

// "expected <what>, found <kind of the value>"; "number out of range" when the value is a number beyond the
// double range (the parser keeps one as an infinite floating value).
JsonDecodingError jsonTypeMismatch(std::string_view expected, const platform::JsonValue& found);

// How a record reads its members: strictly (a value of another JSON type fails the record), or tolerantly
// (numbers from texts and back, alternative keys, anything unreadable left unset; only a value that is no
// object fails the record). Members may fix their own reading; see JsonRecord.
enum class JsonReading { strict, tolerant };

// What a decoding passes down to nested records.
struct JsonDecodeContext {
    JsonReading reading = JsonReading::strict;
    // The document the decoded values lie in, when it is shared: members that keep parts of the document (raw
    // extras) point into it instead of copying them. Held by the caller for the decoding's length; a pointer, so
    // that passing the context on costs nothing.
    const std::shared_ptr<const platform::JsonValue>* document = nullptr;
    // The values read are the decoding's own, not const, and dropped once it ends (a tree the coder parsed for
    // it): a text read strictly is moved out of its value instead of copied.
    bool takesTexts = false;

    // A strict reading with nothing but this one's taking of texts: for records that always read strictly.
    JsonDecodeContext strictTakingTexts() const { return {JsonReading::strict, nullptr, takesTexts}; }
};

}  // namespace qor
