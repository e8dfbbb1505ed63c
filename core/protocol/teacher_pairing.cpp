/*
 * Creates pairing codes and computes and checks the HMACs that show knowledge of one. Both
 * directions build their text through one helper and differ only in the prefix, then key the HMAC
 * with the normalised code. The checks rebuild the text from their own arguments, so both sides
 * must hold the same pair id, nonces, key and certificate digest. No state is kept here, so expiry
 * and the number of attempts are left to the caller.
 */
#include "core/protocol/teacher_pairing.hpp"

#include <cstdio>

#include "core/protocol/auth_text.hpp"
#include "core/protocol/security.hpp"
#include "core/support/crypto.hpp"
#include "core/support/hex.hpp"
#include "core/support/text.hpp"

namespace sonorvale::TeacherPairing {

namespace {

constexpr std::uint32_t codeCount = 1'000'000;

std::uint32_t randomUint32() {
    const Bytes bytes = Crypto::randomBytes(4);
    // Each byte is widened to unsigned before shifting, so a first byte of 128 or more does not
    // run into a sign bit.
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// The prefix keeps the two directions apart: a teacher's confirmation cannot be sent back as a
// student's proof. Key and digest are normalised so that stray white space or letter case does not
// make the two sides disagree.
std::string proofText(std::string_view prefix, std::string_view pairId, std::string_view nonce,
                      std::string_view studentNonce, std::string_view teacherKey,
                      std::string_view certSha256) {
    return AuthText::join(prefix,
                          {pairId, nonce, studentNonce, Text::trimWhitespaceAndNewlines(teacherKey),
                           Security::normalizedCertificateDigest(certSha256)});
}

}  // namespace

// Turns "12-34 56" into "123456". The bytes of multi-byte UTF-8 characters all lie outside '0' to
// '9', so such characters vanish whole. The length is not checked here.
std::string normalize(std::string_view code) {
    std::string digits;
    for (char c : code) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits;
}

std::string createCode() {
    // Draws above the largest multiple of a million below 2^32 are thrown away, so every
    // code is exactly as likely (a plain modulo would favour the low codes).
    constexpr std::uint32_t limit = UINT32_MAX - UINT32_MAX % codeCount;
    // The limit works out to 4,294,000,000, which gives each code exactly 4,294 draws; roughly one
    // draw in 4,440 is repeated.
    std::uint32_t draw = randomUint32();
    while (draw >= limit) draw = randomUint32();
    char code[8];
    // Leading zeros are part of the code: 42 becomes "000042", and without them the six-digit
    // check would refuse it. Six digits and the terminator fit the buffer.
    std::snprintf(code, sizeof code, "%06u", static_cast<unsigned>(draw % codeCount));
    return code;
}

std::string createPairId() {
    return Hex::encode(Crypto::randomBytes(8));
}

std::string teacherConfirmText(std::string_view pairId, std::string_view nonce,
                               std::string_view studentNonce, std::string_view teacherKey,
                               std::string_view certSha256) {
    return proofText("pair-teacher", pairId, nonce, studentNonce, teacherKey, certSha256);
}

std::string studentProofText(std::string_view pairId, std::string_view nonce,
                             std::string_view studentNonce, std::string_view teacherKey,
                             std::string_view certSha256) {
    return proofText("pair-student", pairId, nonce, studentNonce, teacherKey, certSha256);
}

std::string teacherConfirm(std::string_view code, std::string_view pairId, std::string_view nonce,
                           std::string_view studentNonce, std::string_view teacherKey,
                           std::string_view certSha256) {
    return Security::sign(normalize(code),
                          teacherConfirmText(pairId, nonce, studentNonce, teacherKey, certSha256));
}

std::string studentProof(std::string_view code, std::string_view pairId, std::string_view nonce,
                         std::string_view studentNonce, std::string_view teacherKey,
                         std::string_view certSha256) {
    return Security::sign(normalize(code),
                          studentProofText(pairId, nonce, studentNonce, teacherKey, certSha256));
}

bool verifyTeacherConfirm(std::string_view code, std::string_view pairId, std::string_view nonce,
                          std::string_view studentNonce, std::string_view teacherKey,
                          std::string_view certSha256, std::string_view confirm) {
    const std::string digits = normalize(code);
    // An entry such as "12345" is refused before an HMAC is computed.
    if (digits.size() != codeLength || confirm.empty()) return false;
    return Security::verify(
        digits, teacherConfirmText(pairId, nonce, studentNonce, teacherKey, certSha256), confirm);
}

bool verifyStudentProof(std::string_view code, std::string_view pairId, std::string_view nonce,
                        std::string_view studentNonce, std::string_view teacherKey,
                        std::string_view certSha256, std::string_view proof) {
    if (proof.empty()) return false;
    // A proof made over another nonce, key or certificate is compared with a different HMAC here
    // and so fails, even when the code is right.
    return Security::verify(normalize(code),
                            studentProofText(pairId, nonce, studentNonce, teacherKey, certSha256),
                            proof);
}

}  // namespace sonorvale::TeacherPairing
