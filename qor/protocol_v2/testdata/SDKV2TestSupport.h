// Internal: helpers of the second-generation protocol tests: protoc and a second HMAC.
#pragma once

// Test-only helpers of the second-generation protocol tests: protoc as an independent encoder and decoder (over
// the test schema next to this file), a second HMAC-SHA256 built from plain SHA-256, the OpenSSL command line,
// and common fixtures.
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qor/base/QORConfiguration.h"
#include "qor/platform/Bytes.h"
#include "qor/platform/crypto/Digest.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Task.h"
#include "qor/platform/text/Hex.h"
#include "qor/protocol_v2/QORProtoWireReader.h"
#include "testing/AdRequestFixtures.h"

namespace qor::sdkv2test {

inline std::filesystem::path testdataDir() { return std::filesystem::path(__FILE__).parent_path(); }

struct CommandResult {
    int status = -1;
    std::string out;
};

// Runs a shell command with `input` on standard input; the output is captured.
inline CommandResult runCommand(const std::string& command, const std::string& input = {}) {
    char inPattern[] = "/tmp/qor_sdkv2_in_XXXXXX";
    char outPattern[] = "/tmp/qor_sdkv2_out_XXXXXX";
    const int inFd = mkstemp(inPattern);
    const int outFd = mkstemp(outPattern);
    if (inFd < 0 || outFd < 0) return {};
    ::close(inFd);
    ::close(outFd);
    {
        std::ofstream in(inPattern, std::ios::binary);
        in.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    CommandResult result;
    result.status = std::system((command + " < " + inPattern + " > " + outPattern + " 2>/dev/null").c_str());
    std::ifstream out(outPattern, std::ios::binary);
    result.out.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
    std::filesystem::remove(inPattern);
    std::filesystem::remove(outPattern);
    return result;
}

inline bool protocAvailable() {
    static const bool available = runCommand("protoc --version").status == 0;
    return available;
}

inline bool opensslAvailable() {
    static const bool available = runCommand("openssl version").status == 0;
    return available;
}

#define QOR_REQUIRE_PROTOC()                                                                                    \
    do {                                                                                                        \
        if (!::qor::sdkv2test::protocAvailable())                                                               \
            GTEST_SKIP() << "protoc is not installed (Debian package protobuf-compiler); the independent wire " \
                            "checks need it";                                                                   \
    } while (0)

inline std::string protocArgs() {
    const std::string dir = testdataDir().string();
    return "--proto_path='" + dir + "' '" + dir + "/sdkv2_test.proto'";
}

// protoc --decode_raw of the bytes: field numbers and values, independent of any schema.
inline std::string decodeRaw(const platform::Bytes& bytes) {
    auto result = runCommand("protoc --decode_raw", platform::toString(bytes));
    EXPECT_EQ(result.status, 0) << "protoc --decode_raw refused the bytes";
    return result.out;
}

// The text form of the bytes read as message `type` of the test schema.
inline std::string decodeAs(const std::string& type, const platform::Bytes& bytes) {
    auto result = runCommand("protoc " + protocArgs() + " --decode=qorv2test." + type, platform::toString(bytes));
    EXPECT_EQ(result.status, 0) << "protoc --decode=" << type << " refused the bytes";
    return result.out;
}

// The bytes of message `type` written in protobuf text format.
inline platform::Bytes encodeAs(const std::string& type, const std::string& text) {
    auto result = runCommand("protoc " + protocArgs() + " --encode=qorv2test." + type, text);
    EXPECT_EQ(result.status, 0) << "protoc --encode=" << type << " refused:\n" << text;
    return platform::toBytes(result.out);
}

// HMAC-SHA256 written out from its definition over plain SHA-256, as a second implementation beside the SDK's.
inline std::string referenceHmacSha256Hex(platform::Bytes key, const std::string& text) {
    if (key.size() > 64) key = platform::Digest::sha256(key);
    key.resize(64, 0);
    platform::Bytes inner(64), outer(64);
    for (std::size_t i = 0; i < 64; ++i) {
        inner[i] = key[i] ^ 0x36;
        outer[i] = key[i] ^ 0x5c;
    }
    inner.insert(inner.end(), text.begin(), text.end());
    const platform::Bytes innerHash = platform::Digest::sha256(inner);
    outer.insert(outer.end(), innerHash.begin(), innerHash.end());
    return platform::hexLower(platform::Digest::sha256(outer));
}

// The OpenSSL command line's HMAC-SHA256 of the text; nothing when openssl is missing.
inline std::optional<std::string> opensslHmacSha256Hex(const platform::Bytes& key, const std::string& text) {
    if (!opensslAvailable()) return std::nullopt;
    auto result = runCommand("openssl dgst -sha256 -mac HMAC -macopt hexkey:" + platform::hexLower(key), text);
    if (result.status != 0) return std::nullopt;
    const auto at = result.out.rfind("= ");
    if (at == std::string::npos) return std::nullopt;
    std::string hex = result.out.substr(at + 2);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    return hex;
}

// A configuration with the protocol on; fields written directly, so nothing is derived or filtered.
inline QORConfiguration configuration() { return testkit::sdkV2ConfigurationFor("https://v2.example.com"); }

// Runs blocking work on a task while the test thread keeps the main loop turning (the work may hop to main).
template <class F>
auto runPumpingMain(F&& body) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    auto task = platform::Task<R>::run(std::forward<F>(body));
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return task.isFinished(); }, 60.0))
        << "the work did not finish";
    return task.value();
}

// The field numbers of a message's top level, read by wire type alone.
inline std::multiset<std::uint64_t> fieldNumbers(std::string_view message) {
    std::multiset<std::uint64_t> fields;
    const auto* data = reinterpret_cast<const std::uint8_t*>(message.data());
    auto status = decodeProtoFields(std::span<const std::uint8_t>(data, message.size()),
                                    [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) {
                                        fields.insert(tag.fieldNumber);
                                        return r.skipField(tag.wireType);
                                    });
    EXPECT_TRUE(status.has_value()) << "the message does not parse";
    return fields;
}

inline platform::Bytes bytes(std::initializer_list<int> values) {
    platform::Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

}  // namespace qor::sdkv2test
