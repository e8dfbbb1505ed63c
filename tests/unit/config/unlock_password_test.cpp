#include "core/config/unlock_password.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tests/support/text_pieces.hpp"

namespace sonorvale {
namespace {

using testing::upper;

struct MatchCase {
    const char* name;
    std::string input;
    std::string configured;
    bool matches;
};

class UnlockPasswordMatches : public ::testing::TestWithParam<MatchCase> {};

TEST_P(UnlockPasswordMatches, ComparesPlainAndDigestForms) {
    EXPECT_EQ(UnlockPassword::matches(GetParam().input, GetParam().configured), GetParam().matches);
}

// SHA-256 of "Lecture@908", computed independently.
const std::string lectureDigest =
    "0615facd710f43c274c9bc43ef6cceafd8fbca0f9df02ae1fa110430eaa74dca";

INSTANTIATE_TEST_SUITE_P(
    Cases, UnlockPasswordMatches,
    ::testing::Values(
        MatchCase{"PlainEqual", "Lecture@908", "Lecture@908", true},
        MatchCase{"PlainIsCaseSensitive", "lecture@908", "Lecture@908", false},
        MatchCase{"PlainConfiguredTrailingSpaceIsKept", "Lecture@908", "Lecture@908 ", false},
        MatchCase{"PlainTypedTrailingSpaceIsKept", "Lecture@908 ", "Lecture@908", false},
        MatchCase{"PlainPrefixOfPassword", "Lecture", "Lecture@908", false},
        MatchCase{"PlainEmptyInput", "", "Lecture@908", false},
        MatchCase{"DigestLowerCase", "Lecture@908", "sha256:" + lectureDigest, true},
        MatchCase{"DigestUpperPrefixUpperHexAndSpaces", "Lecture@908",
                  "SHA256:  " + upper(lectureDigest) + "  ", true},
        MatchCase{"DigestMixedCasePrefix", "Lecture@908", "Sha256:" + lectureDigest, true},
        MatchCase{"DigestWrongPassword", "Lecture@909", "sha256:" + lectureDigest, false},
        MatchCase{"DigestTypedSpacesAreNotTrimmed", " Lecture@908", "sha256:" + lectureDigest,
                  false},
        MatchCase{"DigestTruncated", "Lecture@908", "sha256:" + lectureDigest.substr(0, 63), false},
        MatchCase{"DigestTextItselfIsNotThePassword", "sha256:" + lectureDigest,
                  "sha256:" + lectureDigest, false},
        MatchCase{"EmptyDigest", "", "sha256:", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnlockPasswordHash, IsPrefixedLowerCaseHexOfUtf8Bytes) {
    EXPECT_EQ(UnlockPassword::hash(""),
              "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(UnlockPassword::hash("abc"),
              "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // "教师" in UTF-8.
    EXPECT_EQ(UnlockPassword::hash("\xe6\x95\x99\xe5\xb8\x88"),
              "sha256:a6654120cbecdd3dc6f71e33df11f10cf00210abbc7999fe4d1b3d878633120a");
}

}  // namespace
}  // namespace sonorvale
