#pragma once
// Pairing by a 6-digit code the teacher shows on the projector: the code never travels, only
// HMAC proofs keyed with it, bound to both nonces, the teacher's key and its TLS certificate.

#include <cstdint>
#include <string>
#include <string_view>

namespace sonorvale::TeacherPairing {

inline constexpr std::size_t codeLength = 6;
// Longest validity of one pairing request.
inline constexpr std::int64_t windowSeconds = 300;
// Wrong codes a student may enter for one request.
inline constexpr int maxAttempts = 5;

// The ASCII digits of the entry, in order; everything else (spaces, dashes, full-width
// digits, letters) is dropped.
std::string normalize(std::string_view code);

// A uniformly drawn code 000000-999999 (teacher side).
std::string createCode();
// 8 random bytes as 16 lowercase hex digits (teacher side).
std::string createPairId();

// The proof texts, "pair-teacher|..." and "pair-student|...": the teacher key trimmed of
// white space and line breaks, the digest trimmed and lowercased.
std::string teacherConfirmText(std::string_view pairId, std::string_view nonce,
                               std::string_view studentNonce, std::string_view teacherKey,
                               std::string_view certSha256);
std::string studentProofText(std::string_view pairId, std::string_view nonce,
                             std::string_view studentNonce, std::string_view teacherKey,
                             std::string_view certSha256);

// HMAC-SHA256 of the proof text keyed with the normalised code, as 64 lowercase hex digits.
std::string teacherConfirm(std::string_view code, std::string_view pairId, std::string_view nonce,
                           std::string_view studentNonce, std::string_view teacherKey,
                           std::string_view certSha256);
std::string studentProof(std::string_view code, std::string_view pairId, std::string_view nonce,
                         std::string_view studentNonce, std::string_view teacherKey,
                         std::string_view certSha256);

// False at once for a normalised code that is not 6 digits or an empty confirmation.
bool verifyTeacherConfirm(std::string_view code, std::string_view pairId, std::string_view nonce,
                          std::string_view studentNonce, std::string_view teacherKey,
                          std::string_view certSha256, std::string_view confirm);
// Teacher side; false for an empty proof.
bool verifyStudentProof(std::string_view code, std::string_view pairId, std::string_view nonce,
                        std::string_view studentNonce, std::string_view teacherKey,
                        std::string_view certSha256, std::string_view proof);

}  // namespace sonorvale::TeacherPairing
