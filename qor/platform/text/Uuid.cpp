#include "qor/platform/text/Uuid.h"

#include <pthread.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <cstdlib>

namespace qor::platform {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string format(const Uuid& uuid, bool upper, bool dashes) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Written into a local buffer and made a string once: an id is formatted on every ad load.
    std::array<char, 36> text{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < uuid.bytes.size(); ++i) {
        if (dashes && (i == 4 || i == 6 || i == 8 || i == 10)) text[pos++] = '-';
        text[pos++] = digits[uuid.bytes[i] >> 4];
        text[pos++] = digits[uuid.bytes[i] & 0x0F];
    }
    return std::string(text.data(), pos);
}

// Identifiers are made several per ad load: they come from a per-thread reserve of the kernel's random bytes,
// refilled 256 bytes at a time, rather than from one system call each. A forked child starts a fresh reserve so
// that it never repeats its parent's identifiers.
std::atomic<unsigned> forkGeneration{0};

void takeRandomBytes(std::uint8_t* out, std::size_t count) {
    static std::once_flag registered;
    std::call_once(registered, [] {
        pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1, std::memory_order_relaxed); });
    });
    struct Reserve {
        std::array<std::uint8_t, 256> bytes{};
        std::size_t used = 256;
        unsigned generation = 0;
    };
    thread_local Reserve reserve;
    const unsigned generation = forkGeneration.load(std::memory_order_relaxed);
    if (reserve.generation != generation) {
        reserve.used = reserve.bytes.size();
        reserve.generation = generation;
    }
    while (count > 0) {
        if (reserve.used == reserve.bytes.size()) {
            std::size_t filled = 0;
            while (filled < reserve.bytes.size()) {
                const ssize_t got = ::getrandom(reserve.bytes.data() + filled, reserve.bytes.size() - filled, 0);
                if (got < 0) {
                    if (errno == EINTR) continue;
                    std::abort();  // no secure randomness at all: an identifier we cannot trust is worse than stopping
                }
                filled += static_cast<std::size_t>(got);
            }
            reserve.used = 0;
        }
        const std::size_t take = std::min(count, reserve.bytes.size() - reserve.used);
        std::memcpy(out, reserve.bytes.data() + reserve.used, take);
        // Bytes handed out are not kept.
        std::memset(reserve.bytes.data() + reserve.used, 0, take);
        reserve.used += take;
        out += take;
        count -= take;
    }
}

// Reads 32 hex digits from `text`, skipping the positions listed as dashes.
std::optional<Uuid> readHex(std::string_view text, bool dashed) {
    Uuid uuid;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < uuid.bytes.size(); ++i) {
        if (dashed && (i == 4 || i == 6 || i == 8 || i == 10)) {
            if (text[pos] != '-') return std::nullopt;
            ++pos;
        }
        const int hi = hexValue(text[pos]);
        const int lo = hexValue(text[pos + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        uuid.bytes[i] = static_cast<std::uint8_t>((hi << 4) | lo);
        pos += 2;
    }
    return uuid;
}

}  // namespace

Uuid Uuid::random() {
    Uuid uuid;
    takeRandomBytes(uuid.bytes.data(), uuid.bytes.size());
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);  // version 4
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    return readHex(text, true);
}

std::optional<Uuid> Uuid::parseCompact(std::string_view text) {
    if (text.size() != 32) return std::nullopt;
    return readHex(text, false);
}

std::string Uuid::uuidString() const { return format(*this, true, true); }
std::string Uuid::lowerString() const { return format(*this, false, true); }
std::string Uuid::lowerCompact() const { return format(*this, false, false); }

}  // namespace qor::platform
