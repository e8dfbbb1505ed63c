/*
 * Checks teacher signatures and builds the exact texts they cover. Verification runs as a chain of
 * conversions, from base64 to bytes, then to an OpenSSL key and a DER signature, and the first
 * step that fails ends it with false. The welcome and command builders only assemble text, which
 * both sides must produce byte for byte alike. The renderings for people hash the decoded key
 * bytes without parsing them as a key.
 */
#include "core/protocol/teacher_key.hpp"

#include <openssl/evp.h>

#include <cctype>
#include <memory>

#include "core/protocol/auth_text.hpp"
#include "core/protocol/security.hpp"
#include "core/protocol/teacher_key_der.hpp"
#include "core/support/base64.hpp"
#include "core/support/crypto.hpp"
#include "core/support/hex.hpp"
#include "core/support/text.hpp"

namespace sonorvale::TeacherKey {

namespace {

constexpr std::string_view invalid = "无效";

bool verifyDigestSignature(EVP_PKEY* key, std::string_view message, const Bytes& derSignature) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1) {
        return false;
    }
    // OpenSSL returns 0 for a mismatch and may return a negative value for an error, so only
    // exactly 1 counts as verified.
    return EVP_DigestVerify(context.get(), derSignature.data(), derSignature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

}  // namespace

bool verify(std::string_view publicKey, std::string_view message,
            std::optional<std::string_view> signature) {
    if (!signature) return false;
    const auto keyBytes = Base64::decode(Text::trimSpacesAndTabs(publicKey));
    if (!keyBytes) return false;
    const auto signatureBytes = Base64::decode(*signature);
    if (!signatureBytes) return false;
    const auto key = TeacherKeyDer::parsePublicKey(*keyBytes);
    if (!key) return false;
    // OpenSSL verifies DER signatures, so the raw form is converted first; any length other than
    // 64 bytes ends here.
    const auto derSignature = TeacherKeyDer::rawSignatureToDer(*signatureBytes);
    if (!derSignature) return false;
    return verifyDigestSignature(key.get(), message, *derSignature);
}

std::string welcomeMessage(std::string_view nonce, std::string_view studentNonce,
                           std::string_view machine, std::string_view certSha256) {
    return AuthText::join("teacher3", {nonce, studentNonce, machine,
                                       Security::normalizedCertificateDigest(certSha256)});
}

std::string welcomeMessage(std::string_view nonce, std::string_view studentNonce,
                           std::string_view machine) {
    return AuthText::join("teacher2", {nonce, studentNonce, machine});
}

std::string commandMessage(std::string_view nonce, std::string_view studentNonce, std::int64_t seq,
                           std::string_view name, std::optional<std::string_view> mode,
                           std::optional<std::string_view> payload) {
    const std::string seqText = std::to_string(seq);
    const std::string_view modeText = mode.value_or("");
    // An empty payload gives the same text as an absent one. Otherwise the mode's length marks
    // where the mode ends and the payload starts: seq 7, mode "lock" and payload "x" end the text
    // in "4:lock|x".
    if (payload && !payload->empty()) {
        // The length counts user-perceived characters, as the teacher counts them.
        const std::string lengthAndMode =
            std::to_string(Text::graphemeCount(modeText)) + ":" + std::string(modeText);
        return AuthText::join("command2",
                              {nonce, studentNonce, seqText, name, lengthAndMode, *payload});
    }
    return AuthText::join("command", {nonce, studentNonce, seqText, name, modeText});
}

std::string fingerprint(std::string_view publicKey) {
    const auto keyBytes = Base64::decode(publicKey);
    if (!keyBytes) return std::string(invalid);
    const auto digest = Crypto::sha256(*keyBytes);
    std::string hex = Hex::encode(ByteView(digest).first(8));
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

std::string pairingCode(std::string_view publicKey) {
    const std::string digits = fingerprint(publicKey);
    // The "无效" text is 6 bytes in UTF-8 and so passes through unchanged, while a real fingerprint
    // has 16 digits: "0123456789ABCDEF" becomes "0123-4567-89AB".
    if (digits.size() < 12) return digits;
    return digits.substr(0, 4) + "-" + digits.substr(4, 4) + "-" + digits.substr(8, 4);
}

}  // namespace sonorvale::TeacherKey
