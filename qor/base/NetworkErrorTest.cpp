/*
 * Checks that NetworkError compares by kind and both payload fields, and that description() gives
 * the exact text for cases with one, two or no payloads.
 */
#include "qor/base/NetworkError.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

TEST(NetworkErrorTest, EqualWhenSameCaseWithEqualPayloads) {
    EXPECT_EQ(NetworkError::badStatusCode(404, "b"), NetworkError::badStatusCode(404, "b"));
    EXPECT_NE(NetworkError::badStatusCode(404, "b"), NetworkError::badStatusCode(500, "b"));
    // The same text under two kinds must differ, so equality cannot rest on the payload alone.
    EXPECT_NE(NetworkError::transport("x"), NetworkError::requestBuild("x"));
    EXPECT_NE(NetworkError::jsonEncode("x"), NetworkError::jsonEncode("y"));
    EXPECT_EQ(NetworkError::requestTimeout(), NetworkError::requestTimeout());
    // Both have empty text and number 0, so only the kind tells them apart.
    EXPECT_NE(NetworkError::requestTimeout(), NetworkError::invalidResponse());
    EXPECT_NE(NetworkError::invalidResponse(), NetworkError::invalidResponse("too large"));
}

// Covers invalidResponse both ways, since its parentheses appear only with a detail.
TEST(NetworkErrorTest, DescriptionIsTheCaseNameWithItsPayload) {
    EXPECT_EQ(NetworkError::invalidURL("::x").description(), "invalidURL(\"::x\")");
    EXPECT_EQ(NetworkError::businessError(7, "m").description(), "businessError(code: 7, message: \"m\")");
    EXPECT_EQ(NetworkError::requestTimeout().description(), "requestTimeout");
    EXPECT_EQ(NetworkError::invalidResponse().description(), "invalidResponse");
    EXPECT_EQ(NetworkError::invalidResponse("too large").description(), "invalidResponse(\"too large\")");
}

}  // namespace
}  // namespace qor
