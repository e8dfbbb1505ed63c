/*
 * Checks Base64 and hex conversion in both directions, including malformed text that the decoders
 * refuse.
 */
#include <gtest/gtest.h>

#include "core/support/base64.hpp"
#include "core/support/hex.hpp"

namespace sonorvale {
namespace {

TEST(Base64, RoundTripsEveryPaddingLength) {
    // Lengths 0 to 6 meet each remainder modulo 3 at least twice, so the output ends in no, two or
    // one padding sign.
    for (std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        auto encoded = Base64::encode(asBytes(text));
        auto decoded = Base64::decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(asText(*decoded), text);
    }
    EXPECT_EQ(Base64::encode(asBytes("foobar")), "Zm9vYmFy");
    EXPECT_EQ(Base64::encode(asBytes("fo")), "Zm8=");
}

TEST(Base64, RefusesAnythingButStrictStandardForm) {
    // Missing padding, whitespace, the URL-safe alphabet and misplaced padding signs are each
    // refused rather than skipped or repaired.
    for (const char* text : {"Zm8", "Zm9v YmFy", "Zm9v\nYmFy", "Zm8=\n", "Zm-_", "Zm==Zm8=", "=Zm8",
                             "Z===", " Zm8="}) {
        EXPECT_FALSE(Base64::decode(text)) << text;
    }
}

TEST(Hex, EncodesLowercaseAndDecodesEitherCase) {
    Bytes bytes{0x00, 0xab, 0xff, 0x10};
    EXPECT_EQ(Hex::encode(bytes), "00abff10");
    EXPECT_EQ(Hex::decode("00ABff10"), bytes);
    // Three digits leave half a byte over, which is an error and not a padded value.
    EXPECT_FALSE(Hex::decode("abc"));
    EXPECT_FALSE(Hex::decode("zz"));
}

}  // namespace
}  // namespace sonorvale
