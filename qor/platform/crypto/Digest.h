// Internal: message digests, fed in pieces or at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "qor/platform/Bytes.h"

namespace qor::platform {

enum class DigestAlgorithm { md5, sha1, sha256 };

// A message digest fed in pieces (files are hashed in chunks), plus one-shot helpers. Texts are hashed as
// their UTF-8 bytes.
class Digest {
public:
    explicit Digest(DigestAlgorithm algorithm);
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    DigestAlgorithm algorithm() const { return algorithm_; }

    void update(std::span<const std::uint8_t> data);
    void update(std::string_view text);
    // The digest of everything fed since construction or the last finish; the object then starts afresh.
    Bytes finish();

    // Digest length in bytes: 16, 20 or 32.
    static std::size_t length(DigestAlgorithm algorithm);

    static Bytes compute(DigestAlgorithm algorithm, std::span<const std::uint8_t> data);
    static Bytes md5(std::span<const std::uint8_t> data) { return compute(DigestAlgorithm::md5, data); }
    static Bytes md5(std::string_view text);
    static Bytes sha1(std::span<const std::uint8_t> data) { return compute(DigestAlgorithm::sha1, data); }
    static Bytes sha1(std::string_view text);
    static Bytes sha256(std::span<const std::uint8_t> data) { return compute(DigestAlgorithm::sha256, data); }
    static Bytes sha256(std::string_view text);

private:
    struct State;
    DigestAlgorithm algorithm_;
    std::unique_ptr<State> state_;
};

}  // namespace qor::platform
