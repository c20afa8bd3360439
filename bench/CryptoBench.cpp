// The SDK's cryptographic helpers against bare OpenSSL doing the same work: the encrypted auction price of a win
// report (AES-128-ECB of the price text, URL-safe Base64), the string store's encryption (SHA-256 key
// derivation, random vector, AES-128-CBC, Base64) and the MD5 text that names cache files.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "bench/BenchRatio.h"
#include "qor/platform/decimal/Decimal.h"
#include "qor/util/DefaultCryptoService.h"
#include "qor/util/QORStringEncryption.h"
#include "qor/util/StringHashUtils.h"

namespace {

// Sixteen characters, exactly one AES-128 key, as the bare side hands the text's bytes straight to
// the cipher.
constexpr const char* kAesKey = "0123456789abcdef";
constexpr const char* kPrice = "100.5";
constexpr const char* kMasterKey = "ZUL_HARBOURING_QUILTS_VEX_1874_FLAMINGOS_DRIFTWOODS";
constexpr const char* kSecret = "session-token-7f3a9c2e41d8";
constexpr const char* kCacheKey = "https://cdn.example.com/creative/9f2c/landscape_1280x720.mp4";

// Only the pointer type changes and no length is carried, so callers pass the size separately.
// That matters for ciphertext, which may contain zero bytes.
const unsigned char* bytes(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

std::string base64(const unsigned char* data, int size) {
    // Four characters for each started group of three bytes, plus one for the terminating zero
    // that EVP_EncodeBlock writes. For 16 bytes that is 25, and the returned count of 24 then
    // trims the zero.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, size);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string aes(const EVP_CIPHER* cipher, const unsigned char* key, const unsigned char* iv, const char* text) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const int length = static_cast<int>(std::char_traits<char>::length(text));
    // Padding adds between 1 and 16 bytes, so one extra block is always enough. The five-byte
    // price becomes 16 bytes: the update writes none and the final call writes the whole block.
    std::string out(static_cast<std::size_t>(length) + 16, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int final = 0;
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key, iv);
    EVP_EncryptUpdate(ctx, o, &written, bytes(text), length);
    // The final block goes right after what the update wrote, and the true length is the sum of
    // both counts.
    EVP_EncryptFinal_ex(ctx, o + written, &final);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(written + final));
    return out;
}

void BM_SdkAuctionPrice(benchmark::State& state) {
    const qor::DefaultCryptoService service(kAesKey);
    // Parsed once before the loop, so the timing holds the encryption call and not the parsing.
    const auto price = qor::platform::Decimal::parse(kPrice);
    for (auto _ : state) benchmark::DoNotOptimize(service.encryptAuctionPrice(price));
}
BENCHMARK(BM_SdkAuctionPrice)->UseRealTime();

void BM_BareAuctionPrice(benchmark::State& state) {
    for (auto _ : state) {
        // ECB takes no initialisation vector, hence the null pointer.
        const std::string cipher = aes(EVP_aes_128_ecb(), bytes(kAesKey), nullptr, kPrice);
        std::string text = base64(bytes(cipher.c_str()), static_cast<int>(cipher.size()));
        // Swaps the two Base64 characters that have a meaning in URLs; the padding is removed
        // next. One 16-byte block gives 24 characters ending in two '=', so 22 remain.
        for (char& c : text) c = c == '+' ? '-' : (c == '/' ? '_' : c);
        while (!text.empty() && text.back() == '=') text.pop_back();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_BareAuctionPrice)->UseRealTime();

void BM_SdkStringEncrypt(benchmark::State& state) {
    // Starts from the current settings and replaces only the master key, leaving the other fields
    // as they were.
    qor::QORStringEncryptionSettings settings = qor::QORStringEncryption::settings();
    settings.securityMasterKey = kMasterKey;
    qor::QORStringEncryption::setSettings(settings);
    for (auto _ : state) benchmark::DoNotOptimize(qor::QORStringEncryption::encrypt(kSecret, "session"));
}
BENCHMARK(BM_SdkStringEncrypt)->UseRealTime();

void BM_BareStringEncrypt(benchmark::State& state) {
    for (auto _ : state) {
        std::array<unsigned char, 32> digest{};
        // The suffix must be the same name the SDK benchmark passes to encrypt(), so that both
        // sides hash the same kind of input.
        const std::string material = std::string(kMasterKey) + "session";
        EVP_Digest(material.data(), material.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
        std::array<unsigned char, 16> iv{};
        RAND_bytes(iv.data(), static_cast<int>(iv.size()));
        std::string payload(reinterpret_cast<const char*>(iv.data()), iv.size());
        // AES-128 reads only the first 16 of the digest's 32 bytes as its key. The vector goes in
        // front of the ciphertext, so the payload is 16 + 32 = 48 bytes, or 64 Base64 characters.
        payload += aes(EVP_aes_128_cbc(), digest.data(), iv.data(), kSecret);
        benchmark::DoNotOptimize(base64(bytes(payload.c_str()), static_cast<int>(payload.size())));
    }
}
BENCHMARK(BM_BareStringEncrypt)->UseRealTime();

void BM_SdkMd5Text(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qor::StringHashUtils::md5(kCacheKey));
}
BENCHMARK(BM_SdkMd5Text)->UseRealTime();

void BM_BareMd5Text(benchmark::State& state) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (auto _ : state) {
        std::array<unsigned char, 16> digest{};
        EVP_Digest(kCacheKey, std::char_traits<char>::length(kCacheKey), digest.data(), nullptr, EVP_md5(), nullptr);
        std::string hex;
        hex.reserve(32);
        for (const unsigned char b : digest) {
            // High half first, so the byte 0x3F becomes "3f" and the 16-byte digest fills the 32
            // reserved characters.
            hex.push_back(kDigits[b >> 4]);
            hex.push_back(kDigits[b & 0x0F]);
        }
        benchmark::DoNotOptimize(hex);
    }
}
BENCHMARK(BM_BareMd5Text)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Each pair sets an SDK helper against its bare counterpart, by the registered names including
    // the "/real_time" that UseRealTime() adds.
    return qor::bench::runWithRatios(argc, argv,
                                     {{"BM_SdkAuctionPrice/real_time", "BM_BareAuctionPrice/real_time"},
                                      {"BM_SdkStringEncrypt/real_time", "BM_BareStringEncrypt/real_time"},
                                      {"BM_SdkMd5Text/real_time", "BM_BareMd5Text/real_time"}});
}
