// Internal: why a second-generation message could not be read.
#pragma once

#include <cstdint>
#include <string>

namespace qor {

// Why a second-generation message could not be read. Every decode failure of the protocol is one of these; the
// message decoders hand it on unchanged and their callers decide what it means.
struct QORProtoWireError {
    enum class Kind {
        invalidWireType,        // an unknown field with wire type 3, 4, 6 or 7; `wireType` holds it
        malformedVarint,        // a tenth varint byte above 1
        truncated,              // the input ends inside a value
        invalidUTF8,            // a text field that is not UTF-8
        unsafeHTMLMraid,        // an HTML creative that fails the creative safety check
        unsafeOpenMeasurement,  // an Open Measurement message that cannot be read or fails its checks
    };

    Kind kind = Kind::truncated;
    // The payload of invalidWireType; 0 for the other cases.
    std::uint32_t wireType = 0;

    static constexpr QORProtoWireError invalidWireType(std::uint32_t type) { return {Kind::invalidWireType, type}; }
    static constexpr QORProtoWireError malformedVarint() { return {Kind::malformedVarint, 0}; }
    static constexpr QORProtoWireError truncated() { return {Kind::truncated, 0}; }
    static constexpr QORProtoWireError invalidUTF8() { return {Kind::invalidUTF8, 0}; }
    static constexpr QORProtoWireError unsafeHTMLMraid() { return {Kind::unsafeHTMLMraid, 0}; }
    static constexpr QORProtoWireError unsafeOpenMeasurement() { return {Kind::unsafeOpenMeasurement, 0}; }

    // The case name, with the payload for invalidWireType: "truncated", "invalidWireType(3)".
    std::string description() const;

    bool operator==(const QORProtoWireError&) const = default;
};

}  // namespace qor
