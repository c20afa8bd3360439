/*
 * Completes a nested message written in place: its one-byte length placeholder is filled, widened
 * or, for an empty body, dropped together with the tag.
 */
#include "qor/protocol_v2/QORProtoWireWriter.h"

namespace qor {

void QORProtoWireWriter::patchLength(std::size_t start, std::size_t lengthAt) {
    const std::size_t bodyStart = lengthAt + 1;
    std::uint64_t length = buffer_.size() - bodyStart;
    if (length == 0) {
        buffer_.resize(start);
        return;
    }
    if (length < 0x80) {
        buffer_[lengthAt] = static_cast<std::uint8_t>(length);
        return;
    }
    std::uint8_t bytes[10];
    std::size_t count = 0;
    while (length >= 0x80) {
        bytes[count++] = static_cast<std::uint8_t>(length) | 0x80;
        length >>= 7;
    }
    bytes[count++] = static_cast<std::uint8_t>(length);
    // One length byte is already reserved, so the body moves by count - 1: 200 bytes need 0xC8
    // 0x01 and move by one.
    buffer_.insert(buffer_.begin() + static_cast<std::ptrdiff_t>(bodyStart), count - 1, std::uint8_t{0});
    std::memcpy(buffer_.data() + lengthAt, bytes, count);
}

}  // namespace qor
