// Internal: walks protocol-buffer bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "qor/protocol_v2/QORProtoWireError.h"

namespace qor {

template <class T>
using QORProtoWireResult = std::expected<T, QORProtoWireError>;
using QORProtoWireStatus = std::expected<void, QORProtoWireError>;

// Walks protocol-buffer bytes forward with one position. It reads a view of the caller's bytes, which must
// outlive it; length-delimited payloads come back as views too, so nothing is copied until a text is made.
class QORProtoWireReader {
public:
    struct Tag {
        std::uint64_t fieldNumber = 0;
        std::uint32_t wireType = 0;
    };

    explicit QORProtoWireReader(std::span<const std::uint8_t> bytes) : data_(bytes.data()), size_(bytes.size()) {}
    // A reader over a temporary buffer would outlive its bytes.
    explicit QORProtoWireReader(std::vector<std::uint8_t>&&) = delete;

    bool isAtEnd() const { return position_ >= size_; }
    std::size_t position() const { return position_; }

    // An unsigned 64-bit value; a tenth byte above 1 is malformedVarint, the end of input inside it truncated.
    QORProtoWireResult<std::uint64_t> readVarint() {
        if (position_ < size_ && data_[position_] < 0x80) return data_[position_++];
        return readVarintSlow();
    }

    // The field number is the tag shifted right by 3, the wire type its low three bits.
    QORProtoWireResult<Tag> readTag() {
        auto tag = readVarint();
        if (!tag) return std::unexpected(tag.error());
        return Tag{*tag >> 3, static_cast<std::uint32_t>(*tag & 7)};
    }

    // A varint byte count, then exactly that many bytes; a count beyond what remains is truncated (compared
    // unsigned, so a count with its top bit set is always too large).
    QORProtoWireResult<std::span<const std::uint8_t>> readLengthDelimited() {
        auto count = readVarint();
        if (!count) return std::unexpected(count.error());
        if (*count > size_ - position_) return std::unexpected(QORProtoWireError::truncated());
        std::span<const std::uint8_t> payload(data_ + position_, static_cast<std::size_t>(*count));
        position_ += static_cast<std::size_t>(*count);
        return payload;
    }

    // A length-delimited payload that must be UTF-8.
    QORProtoWireResult<std::string> readString() {
        std::string text;
        if (auto status = readString(text); !status) return std::unexpected(status.error());
        return text;
    }
    QORProtoWireStatus readString(std::string& into);

    // The varints of one length-delimited payload, as signed values; one cut by the payload's end is truncated.
    QORProtoWireResult<std::vector<std::int64_t>> readPackedVarints() {
        std::vector<std::int64_t> values;
        if (auto status = appendPackedVarints(values); !status) return std::unexpected(status.error());
        return values;
    }
    QORProtoWireStatus appendPackedVarints(std::vector<std::int64_t>& into);

    // Consumes the value of a field nobody reads: wire types 0, 1, 2 and 5; any other is invalidWireType.
    QORProtoWireStatus skipField(std::uint32_t wireType);

    // Field readers for the decoding loop: each reads the value with the declared kind, whatever wire type the
    // tag carried, and stores it.
    QORProtoWireStatus readInt64(std::int64_t& into) {
        auto value = readVarint();
        if (!value) return std::unexpected(value.error());
        into = static_cast<std::int64_t>(*value);
        return {};
    }
    QORProtoWireStatus readFlag(bool& into) {
        auto value = readVarint();
        if (!value) return std::unexpected(value.error());
        into = *value != 0;
        return {};
    }
    QORProtoWireStatus appendString(std::vector<std::string>& into) {
        into.emplace_back();
        return readString(into.back());
    }
    // A repeated varint: packed with wire type 2, one value with wire type 0; any other wire type is skipped and
    // adds nothing.
    QORProtoWireStatus appendRepeatedVarint(std::uint32_t wireType, std::vector<std::int64_t>& into) {
        if (wireType == 2) return appendPackedVarints(into);
        if (wireType == 0) {
            auto value = readVarint();
            if (!value) return std::unexpected(value.error());
            into.push_back(static_cast<std::int64_t>(*value));
            return {};
        }
        return skipField(wireType);
    }
    // A nested message: its bytes, handed to `decode`, which returns its own result.
    template <class Decode>
    auto readMessage(Decode&& decode) -> decltype(decode(std::span<const std::uint8_t>{})) {
        auto payload = readLengthDelimited();
        if (!payload) return std::unexpected(payload.error());
        return std::forward<Decode>(decode)(*payload);
    }

private:
    QORProtoWireResult<std::uint64_t> readVarintSlow();

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// The loop every message decoder runs: read a tag, hand the reader and the tag to `field`, which reads the value
// of a known field (or skips an unknown one) and returns a status; the first error ends the decode. An empty input
// is a valid message of defaults.
template <class FieldHandler>
QORProtoWireStatus decodeProtoFields(std::span<const std::uint8_t> bytes, FieldHandler&& field) {
    QORProtoWireReader reader(bytes);
    while (!reader.isAtEnd()) {
        auto tag = reader.readTag();
        if (!tag) return std::unexpected(tag.error());
        if (auto status = field(reader, *tag); !status) return status;
    }
    return {};
}

}  // namespace qor
