// Internal: appends protocol-buffer fields to a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "qor/platform/Bytes.h"

namespace qor {

enum class QORProtoWireType : std::uint32_t { varint = 0, fixed64 = 1, lengthDelimited = 2, fixed32 = 5 };

// Appends protocol-buffer fields to one growing buffer. Defaults are never written: an empty text or byte
// string, a zero number, false and an inner message without fields all leave the buffer unchanged, so the
// bytes equal what a proto3 encoder writes for the same values. Nothing here can fail.
class QORProtoWireWriter {
public:
    QORProtoWireWriter() = default;
    explicit QORProtoWireWriter(std::size_t reserve) { buffer_.reserve(reserve); }

    // The value in groups of seven bits, least significant first; at most ten bytes.
    void appendVarint(std::uint64_t value) {
        std::uint8_t bytes[10];
        std::size_t count = 0;
        while (value >= 0x80) {
            bytes[count++] = static_cast<std::uint8_t>(value) | 0x80;
            value >>= 7;
        }
        bytes[count++] = static_cast<std::uint8_t>(value);
        buffer_.insert(buffer_.end(), bytes, bytes + count);
    }

    void appendTag(std::uint32_t fieldNumber, QORProtoWireType type) {
        appendVarint((static_cast<std::uint64_t>(fieldNumber) << 3) | static_cast<std::uint64_t>(type));
    }

    void appendBytesField(std::uint32_t fieldNumber, std::span<const std::uint8_t> bytes) {
        if (bytes.empty()) return;
        appendTag(fieldNumber, QORProtoWireType::lengthDelimited);
        appendVarint(bytes.size());
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    }

    void appendStringField(std::uint32_t fieldNumber, std::string_view text) {
        appendBytesField(fieldNumber, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                                    text.size()));
    }

    // Signed values travel as their 64-bit two's-complement pattern (a negative value takes ten bytes).
    void appendVarintField(std::uint32_t fieldNumber, std::uint64_t value) {
        if (value == 0) return;
        appendTag(fieldNumber, QORProtoWireType::varint);
        appendVarint(value);
    }
    void appendInt64Field(std::uint32_t fieldNumber, std::int64_t value) {
        appendVarintField(fieldNumber, static_cast<std::uint64_t>(value));
    }

    void appendBoolField(std::uint32_t fieldNumber, bool value) {
        if (!value) return;
        appendTag(fieldNumber, QORProtoWireType::varint);
        buffer_.push_back(0x01);
    }

    // Eight bytes little-endian; zero (either sign) is not written, NaN is.
    void appendDoubleField(std::uint32_t fieldNumber, double value) {
        if (value == 0.0) return;
        appendTag(fieldNumber, QORProtoWireType::fixed64);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        buffer_.insert(buffer_.end(), bytes, bytes + 8);
    }

    // An inner message written by `body` straight into this buffer; left out when it writes nothing. The length
    // is patched in afterwards, so no inner buffer is built.
    template <class Body>
    void appendMessageField(std::uint32_t fieldNumber, Body&& body) {
        const std::size_t start = buffer_.size();
        appendTag(fieldNumber, QORProtoWireType::lengthDelimited);
        const std::size_t lengthAt = buffer_.size();
        buffer_.push_back(0);
        std::forward<Body>(body)(*this);
        patchLength(start, lengthAt);
    }

    const platform::Bytes& bytes() const { return buffer_; }
    platform::Bytes take() { return std::move(buffer_); }

private:
    void patchLength(std::size_t start, std::size_t lengthAt);

    platform::Bytes buffer_;
};

}  // namespace qor
