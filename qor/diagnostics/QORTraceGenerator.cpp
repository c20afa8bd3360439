#include "qor/diagnostics/QORTraceGenerator.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <random>

#include <openssl/rand.h>

#include "qor/platform/runtime/Clock.h"

namespace qor::QORTraceGenerator {
namespace {

// Canonical lower-case text of a new random (version 4) UUID.
std::string randomUuidLowercase() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // OpenSSL's generator does not fail once seeded; fall back to the C++ source rather than emit zeros.
        std::random_device device;
        for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

std::int64_t millisecondsSince1970(double seconds) {
    const double millis = std::trunc(seconds * 1000.0);
    if (!(millis >= -9223372036854775808.0)) return std::isnan(millis) ? 0 : INT64_MIN;
    if (millis >= 9223372036854775808.0) return INT64_MAX;
    return static_cast<std::int64_t>(millis);
}

}  // namespace

std::string makeTraceId() {
    std::string uuid = randomUuidLowercase();
    std::string id;
    id.reserve(32);
    for (char c : uuid) {
        if (c != '-') id += c;
    }
    return id;
}

std::string makeRequestId() {
    const auto millis = millisecondsSince1970(platform::Clock::current()->now().timeIntervalSince1970());
    return "req_" + std::to_string(millis) + "_" + randomUuidLowercase().substr(0, 8);
}

}  // namespace qor::QORTraceGenerator
