/*
 * Checks the proofs by which a teacher and a student show each other that they know the same
 * six-digit code. Each proof is a signature keyed by the code over a text naming the role, the
 * ids, the teacher's key and a digest. Inputs are normalised before signing, so differences in
 * typing do not matter, while the role prefix keeps one side's proof from passing as the other's.
 */
#include "core/protocol/teacher_pairing.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/protocol/security.hpp"

namespace sonorvale {
namespace {

using namespace TeacherPairing;

// The proofs treat the key as plain text, so the opening part of one is enough here.
constexpr std::string_view key = "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE";
constexpr std::string_view digest = "ab12";

// Full-width and Arabic-Indic digits are dropped, not converted, so a code typed with them comes
// out too short.
TEST(TeacherPairing, NormalizeKeepsOnlyAsciiDigits) {
    EXPECT_EQ(normalize("12 3-456"), "123456");
    EXPECT_EQ(normalize("１２３４５６"), "");
    EXPECT_EQ(normalize("a1b2c3٤"), "123");
}

// The key loses its line break and the digest is trimmed and lower-cased, but an empty value keeps
// its place between two bars so the fields cannot shift.
TEST(TeacherPairing, ExactProofTexts) {
    EXPECT_EQ(teacherConfirmText("p", "n", "s", std::string(key) + "\r\n", "  AB12\n"),
              "pair-teacher|p|n|s|" + std::string(key) + "|ab12");
    EXPECT_EQ(studentProofText("p", "", "s", key, digest),
              "pair-student|p||s|" + std::string(key) + "|ab12");
    EXPECT_EQ(teacherConfirm("123456", "p", "n", "s", key, digest),
              Security::sign("123456", teacherConfirmText("p", "n", "s", key, digest)));
}

TEST(TeacherPairing, ProofsIgnoreHowTheInputsWereWritten) {
    const std::string confirm = teacherConfirm("123456", "p", "n", "s", key, digest);
    EXPECT_EQ(teacherConfirm("123-456", "p", "n", "s", std::string(key) + "\n", " AB12 "), confirm);
    EXPECT_NE(studentProof("123456", "p", "n", "s", key, digest), confirm);
}

TEST(TeacherPairing, VerifyTeacherConfirm) {
    const std::string confirm = teacherConfirm("042917", "p", "n", "s", key, digest);
    struct Case {
        const char* name;
        std::string_view code;
        std::string confirm;
        bool accepted;
    };
    // The five- and seven-digit cases carry a confirm made with that same code, so a matching
    // signature is not enough: the code must have six digits. The reflected case sends a student
    // proof back and fails because its text starts with pair-student.
    const Case cases[] = {
        {"Typed", "042 917", confirm, true},
        {"WrongCode", "042918", confirm, false},
        {"FullWidthDigits", "０４２９１７", confirm, false},
        {"FiveDigits", "04291", teacherConfirm("04291", "p", "n", "s", key, digest), false},
        {"SevenDigits", "0429170", teacherConfirm("0429170", "p", "n", "s", key, digest), false},
        {"EmptyConfirm", "042917", "", false},
        {"StudentProofReflected", "042917", studentProof("042917", "p", "n", "s", key, digest),
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(verifyTeacherConfirm(c.code, "p", "n", "s", key, digest, c.confirm), c.accepted)
            << c.name;
    }
}

TEST(TeacherPairing, VerifyStudentProof) {
    const std::string proof = studentProof("042917", "p", "n", "s", key, digest);
    EXPECT_TRUE(verifyStudentProof("042917", "p", "n", "s", key, digest, proof));
    // One changed field, n2 for n, is enough to invalidate a proof.
    EXPECT_FALSE(verifyStudentProof("042917", "p", "n2", "s", key, digest, proof));
    EXPECT_FALSE(verifyStudentProof("042917", "p", "n", "s", key, digest, ""));
    EXPECT_FALSE(verifyStudentProof("042917", "p", "n", "s", key, digest,
                                    teacherConfirm("042917", "p", "n", "s", key, digest)));
}

TEST(TeacherPairing, CodesAreSixDigitsWithLeadingZerosKept) {
    std::set<std::string> codes;
    int leadingZero = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string code = createCode();
        ASSERT_TRUE(std::regex_match(code, std::regex("[0-9]{6}"))) << code;
        leadingZero += code[0] == '0';
        codes.insert(code);
    }
    // A tenth of all codes start with 0; 2000 draws without one are practically impossible.
    EXPECT_GT(leadingZero, 100);
    // With a million possible codes, 2000 draws should repeat only about 2000² / 2 / 1,000,000 = 2
    // times, so the bound leaves room for chance.
    EXPECT_GT(codes.size(), 1990u);
}

TEST(TeacherPairing, PairIdsAreSixteenHexDigits) {
    const std::string first = createPairId();
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{16}"))) << first;
    EXPECT_NE(createPairId(), first);
}

}  // namespace
}  // namespace sonorvale
