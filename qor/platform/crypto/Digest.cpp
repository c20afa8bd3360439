/*
 * Computes MD5, SHA-1 and SHA-256 digests with OpenSSL, either in pieces through an object that
 * owns a context or in one call through compute(). Both ways get their algorithm from mdFor(), and
 * the text overloads turn into byte spans first. Failing digest calls end the process instead of
 * returning an error, so callers have nothing to check.
 */
#include "qor/platform/crypto/Digest.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace qor::platform {
namespace {

const EVP_MD* mdFor(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::md5: return EVP_md5();
        case DigestAlgorithm::sha1: return EVP_sha1();
        case DigestAlgorithm::sha256: return EVP_sha256();
    }
    return EVP_sha256();
}

// The digests are built into every OpenSSL build, so a failing call means a broken process (memory exhausted,
// library misconfigured); there is no sensible way to go on.
[[noreturn]] void fatal(const char* what) {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Owns the OpenSSL context. EVP_MD_CTX_free accepts null, so the constructor may throw bad_alloc
// with ctx still unset.
struct Digest::State {
    EVP_MD_CTX* ctx = nullptr;
    ~State() { EVP_MD_CTX_free(ctx); }
};

Digest::Digest(DigestAlgorithm algorithm) : algorithm_(algorithm), state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    if (state_->ctx == nullptr) throw std::bad_alloc();
    if (EVP_DigestInit_ex(state_->ctx, mdFor(algorithm_), nullptr) != 1) {
        fatal("cannot initialise the message digest");
    }
}

// These are defaulted here because unique_ptr needs the complete State to delete it. A move leaves
// state_ null, so the source object must be assigned to before it is fed or finished again.
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(std::span<const std::uint8_t> data) {
    if (data.empty()) return;
    if (EVP_DigestUpdate(state_->ctx, data.data(), data.size()) != 1) {
        fatal("message digest update failed");
    }
}

void Digest::update(std::string_view text) { update(bytesOf(text)); }

Bytes Digest::finish() {
    // Sized for the largest digest OpenSSL offers, then cut to the bytes written, such as 20 for
    // SHA-1.
    Bytes out(static_cast<std::size_t>(EVP_MAX_MD_SIZE));
    unsigned int written = 0;
    // A finalised context takes no more input, so it is initialised again at once; the
    // short-circuit keeps the digest extracted before the reset.
    if (EVP_DigestFinal_ex(state_->ctx, out.data(), &written) != 1 ||
        EVP_DigestInit_ex(state_->ctx, mdFor(algorithm_), nullptr) != 1) {
        fatal("message digest finish failed");
    }
    out.resize(written);
    return out;
}

std::size_t Digest::length(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::md5: return 16;
        case DigestAlgorithm::sha1: return 20;
        case DigestAlgorithm::sha256: return 32;
    }
    return 0;
}

Bytes Digest::compute(DigestAlgorithm algorithm, std::span<const std::uint8_t> data) {
    // One call, without the object's context kept ready for more input: ids hash short texts one at a time.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int written = 0;
    if (EVP_Digest(data.data(), data.size(), out, &written, mdFor(algorithm), nullptr) != 1) {
        fatal("message digest failed");
    }
    return Bytes(out, out + written);
}

Bytes Digest::md5(std::string_view text) { return compute(DigestAlgorithm::md5, bytesOf(text)); }
Bytes Digest::sha1(std::string_view text) { return compute(DigestAlgorithm::sha1, bytesOf(text)); }
Bytes Digest::sha256(std::string_view text) { return compute(DigestAlgorithm::sha256, bytesOf(text)); }

}  // namespace qor::platform
