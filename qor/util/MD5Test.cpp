/*
 * Checks the MD5 helpers, and the text digests of StringHashUtils and SDKUtils, against known
 * digests. The vectors hold lower-case hex only, and upper() derives the upper-case expectations
 * from them. The file tests use a fixture that makes a directory before each test and deletes it
 * afterwards; they cover small, empty, large and unreadable files.
 */
#include "qor/util/MD5.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qor/util/SDKUtils.h"
#include "qor/util/StringHashUtils.h"

namespace qor {
namespace {

struct Md5Vector {
    std::string text;
    std::string lowerHex;  // from md5sum
};

const std::vector<Md5Vector>& vectors() {
    static const std::vector<Md5Vector> v = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"hello", "5d41402abc4b2a76b9719d911017c592"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {"价格", "0e9fd9896867f16a2ac5e8256f279b0e"},  // two characters, six UTF-8 bytes
    };
    return v;
}

// Copies the bytes unchanged, so the byte overloads hash exactly what the text overloads see.
std::vector<std::uint8_t> utf8(const std::string& text) { return {text.begin(), text.end()}; }

std::string upper(std::string text) {
    // toupper needs a value that fits an unsigned char; a plain char may be negative for non-ASCII
    // bytes, hence the inner cast.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(MD5Test, EveryTextFormAgreesWithTheKnownDigests) {
    for (const Md5Vector& v : vectors()) {
        SCOPED_TRACE(v.text);
        EXPECT_EQ(StringHashUtils::md5(v.text), v.lowerHex);
        EXPECT_EQ(MD5::digest(v.text), v.lowerHex);
        EXPECT_EQ(MD5::digest(std::optional<std::string>(v.text)), v.lowerHex);
        EXPECT_EQ(MD5::digest(utf8(v.text)), v.lowerHex);
        EXPECT_EQ(SDKUtils::getMD5(v.text), v.lowerHex);
        EXPECT_EQ(SDKUtils::getMD5Str(v.text), v.lowerHex);
        EXPECT_EQ(MD5::toMd5(utf8(v.text)), upper(v.lowerHex));
        EXPECT_EQ(MD5::getUpperMD5Str16(v.text), upper(v.lowerHex).substr(8, 16));
        EXPECT_EQ(MD5::getUpperMD5Str16(v.text).size(), 16u);
    }
    // The full digest is D41D8CD9 8F00B204E9800998 ECF8427E: 8 digits are skipped and the next 16
    // kept.
    EXPECT_EQ(MD5::getUpperMD5Str16(""), "8F00B204E9800998");
}

TEST(MD5Test, AbsentTextHasNoDigest) { EXPECT_EQ(MD5::digest(std::optional<std::string>()), std::nullopt); }

TEST(MD5Test, HexStringOfBytesTakesNoDigest) {
    EXPECT_EQ(MD5::toHexString(std::vector<std::uint8_t>{}), "");
    EXPECT_EQ(MD5::toHexString(std::vector<std::uint8_t>{0x0A, 0xFF}), "0AFF");
    // Leading zeros count: three bytes must give six digits.
    EXPECT_EQ(MD5::toHexString(std::vector<std::uint8_t>{0x00, 0x01, 0xAB}), "0001AB");
}

class MD5FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The seed and the fixture's address go into the name to set this directory apart from
        // those of other runs.
        dir_ = std::filesystem::temp_directory_path() /
               ("qor-md5-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& content) {
        const auto path = dir_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a test reads the file. Binary mode prevents newline translation, which would
        // change the digest.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    std::filesystem::path dir_;
};

TEST_F(MD5FileTest, FileDigestsCoverTheWholeContent) {
    const std::string path = write("fox.txt", "The quick brown fox jumps over the lazy dog");
    EXPECT_EQ(MD5::digestFileAtPath(path), "9e107d9d372bb6826bd81d3542a419d6");
    EXPECT_EQ(MD5::getFileMd5(path), "9E107D9D372BB6826BD81D3542A419D6");

    const std::string empty = write("empty", "");
    EXPECT_EQ(MD5::digestFileAtPath(empty), "d41d8cd98f00b204e9800998ecf8427e");

    // An odd length just over 3 MiB, so a read that stopped at a round buffer size would lose the
    // tail.
    std::string large(3 * 1024 * 1024 + 7, '\0');
    // The pattern repeats every 251 bytes, which does not line up with power-of-two chunks, so a
    // chunk read twice or out of place would show.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 % 251);
    const std::string bigPath = write("big.bin", large);
    EXPECT_EQ(MD5::digestFileAtPath(bigPath), MD5::digest(utf8(large)));
}

TEST_F(MD5FileTest, UnreadablePathsGiveEmptyTextOrNothing) {
    // An absent path, an empty one, a file that does not exist, and a directory, which exists but
    // cannot be read as a file.
    const std::vector<std::optional<std::string>> unreadable = {std::nullopt, std::string(),
                                                                (dir_ / "missing").string(), dir_.string()};
    for (const auto& path : unreadable) {
        SCOPED_TRACE(path.value_or("<absent>"));
        EXPECT_EQ(MD5::digestFileAtPath(path), "");
        EXPECT_EQ(MD5::getFileMd5(path), std::nullopt);
    }
}

}  // namespace
}  // namespace qor
