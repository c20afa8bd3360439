/*
 * Reads multi-byte varints, checked text and packed lists, and skips unread fields.
 * Length-delimited values go through readLengthDelimited, which checks the count against the
 * remaining bytes before stepping over them. A failed read can leave the position past a length
 * prefix or payload, so a reader is not resumed after an error.
 */
#include "qor/protocol_v2/QORProtoWireReader.h"

#include <cstring>

#include "qor/platform/text/Text.h"

namespace qor {

namespace {

// Most texts on this protocol are ASCII: clear eight bytes at a time, then check the rest strictly.
bool isUtf8(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + i, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
    }
    // Steps to the exact first non-ASCII byte, so the strict check starts on a character boundary.
    for (; i < size && data[i] < 0x80; ++i) {
    }
    if (i == size) return true;
    return platform::text::isValidUtf8(std::string_view(reinterpret_cast<const char*>(data + i), size - i));
}

}  // namespace

QORProtoWireResult<std::uint64_t> QORProtoWireReader::readVarintSlow() {
    std::size_t p = position_;
    std::uint64_t result = 0;
    for (unsigned shift = 0;; shift += 7) {
        if (p >= size_) return std::unexpected(QORProtoWireError::truncated());
        const std::uint8_t byte = data_[p++];
        // At shift 63 one bit of the result is left, so the tenth byte can only be 0 or 1; this
        // also bounds the loop. For 0xAC 0x02 the result is 0x2C + (2 << 7) = 300.
        if (shift == 63 && byte > 1) return std::unexpected(QORProtoWireError::malformedVarint());
        result |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            // The position moves only on success.
            position_ = p;
            return result;
        }
    }
}

QORProtoWireStatus QORProtoWireReader::readString(std::string& into) {
    auto payload = readLengthDelimited();
    if (!payload) return std::unexpected(payload.error());
    // Checked before the assignment, so a bad text leaves the target as it was.
    if (!isUtf8(payload->data(), payload->size())) return std::unexpected(QORProtoWireError::invalidUTF8());
    into.assign(reinterpret_cast<const char*>(payload->data()), payload->size());
    return {};
}

QORProtoWireStatus QORProtoWireReader::appendPackedVarints(std::vector<std::int64_t>& into) {
    auto payload = readLengthDelimited();
    if (!payload) return std::unexpected(payload.error());
    // A reader bounded to the payload keeps a cut varint from running on into the next field.
    // Values read before an error stay in the target.
    QORProtoWireReader inner(*payload);
    while (!inner.isAtEnd()) {
        auto value = inner.readVarint();
        if (!value) return std::unexpected(value.error());
        into.push_back(static_cast<std::int64_t>(*value));
    }
    return {};
}

QORProtoWireStatus QORProtoWireReader::skipField(std::uint32_t wireType) {
    switch (wireType) {
        case 0: {
            auto value = readVarint();
            if (!value) return std::unexpected(value.error());
            return {};
        }
        case 1:
        case 5: {
            const std::size_t width = wireType == 1 ? 8 : 4;
            // The position never passes the size, so this subtraction cannot wrap.
            if (size_ - position_ < width) return std::unexpected(QORProtoWireError::truncated());
            position_ += width;
            return {};
        }
        case 2: {
            auto payload = readLengthDelimited();
            if (!payload) return std::unexpected(payload.error());
            return {};
        }
        default: return std::unexpected(QORProtoWireError::invalidWireType(wireType));
    }
}

}  // namespace qor
