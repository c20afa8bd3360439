// Internal: why a cipher or random-source call failed.
#pragma once

#include <expected>
#include <string>

namespace qor::platform {

// Why a cipher or random-source call failed. `status` is a non-zero number that identifies the failure in log
// texts ("status=-4304"); the numbers follow the values callers of the old cipher API already know.
struct CryptoError {
    enum class Code {
        invalidKeyLength,    // not 16, 24 or 32 bytes
        invalidIVLength,     // not 16 bytes
        invalidInputLength,  // cipher text empty or not a whole number of blocks
        badPadding,          // decryption produced no valid PKCS#7 padding (wrong key or damaged data)
        randomSourceFailure,
        internalFailure,
    };

    static constexpr int kParamError = -4300;
    static constexpr int kMemoryFailure = -4302;
    static constexpr int kAlignmentError = -4303;
    static constexpr int kDecodeError = -4304;
    static constexpr int kRandomFailure = -1;

    Code code = Code::internalFailure;
    int status = kMemoryFailure;
    std::string message;

    bool operator==(const CryptoError&) const = default;
};

template <class T>
using CryptoResult = std::expected<T, CryptoError>;

}  // namespace qor::platform
