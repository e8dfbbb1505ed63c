/*
 * Loads, creates and uses the teacher's private signing key. A key enters either from a PKCS #8
 * file or from generation, and both ways end in the private constructor, which derives the public
 * text once and keeps it beside the key. Signing has OpenSSL produce DER and converts it to the
 * raw form that the verifying code in this namespace expects. File and parse problems are reported
 * as errors for the user, while a failed signature is just empty text.
 */
#include "core/protocol/teacher_signing_key.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include "core/protocol/teacher_key.hpp"
#include "core/protocol/teacher_key_der.hpp"
#include "core/support/base64.hpp"
#include "core/support/files.hpp"
#include "core/support/user_dirs.hpp"

namespace sonorvale::TeacherKey {

namespace {

using BignumPointer = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// Takes ownership of a key fresh from OpenSSL; a null key gives an empty pointer, which callers
// test for.
std::shared_ptr<EVP_PKEY> shared(EVP_PKEY* key) {
    return key ? std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free) : nullptr;
}

std::shared_ptr<EVP_PKEY> parsePrivateKey(std::string_view der) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(der.size())),
        PKCS8_PRIV_KEY_INFO_free);
    // The PKCS #8 structure must fill the contents exactly, so a file with extra bytes after the
    // key is rejected.
    if (!info || cursor != reinterpret_cast<const unsigned char*>(der.data() + der.size())) {
        return nullptr;
    }
    auto key = shared(EVP_PKCS82PKEY(info.get()));
    if (!key || !TeacherKeyDer::isP256(key.get())) return nullptr;
    return key;
}

Bytes privateKeyDer(EVP_PKEY* key) {
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(
        EVP_PKEY2PKCS8(key), PKCS8_PRIV_KEY_INFO_free);
    // Starting from null makes OpenSSL allocate the buffer and leave the pointer at its start, so
    // it must be freed here.
    unsigned char* der = nullptr;
    const int length = info ? i2d_PKCS8_PRIV_KEY_INFO(info.get(), &der) : -1;
    if (length <= 0) return {};
    Bytes bytes(der, der + length);
    // The buffer held the private key, so it is wiped before being released.
    OPENSSL_clear_free(der, static_cast<std::size_t>(length));
    return bytes;
}

// A point is compact-representable when its y is the smaller of y and p - y: then x alone
// identifies it. Half of all keys qualify, so drawing until one does takes two tries on
// average and leaves the key uniformly chosen among them.
bool isCompactRepresentable(EVP_PKEY* key) {
    // Starting from null makes OpenSSL allocate the number, which then belongs to this function.
    BIGNUM* y = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_Y, &y) != 1) return false;
    BignumPointer ownedY(y, BN_free);
    BignumPointer p(BN_new(), BN_free);
    BignumPointer negatedY(BN_new(), BN_free);
    std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(
        EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1), EC_GROUP_free);
    if (!p || !negatedY || !group ||
        EC_GROUP_get_curve(group.get(), p.get(), nullptr, nullptr, nullptr) != 1 ||
        BN_sub(negatedY.get(), p.get(), y) != 1) {
        return false;
    }
    // With a small prime such as 23, y = 7 is compared with 16 and qualifies, while y = 16 is
    // compared with 7 and does not. The two are never equal, because p is odd.
    return BN_cmp(y, negatedY.get()) <= 0;
}

std::shared_ptr<EVP_PKEY> generateKey() {
    while (true) {
        auto key = shared(EVP_EC_gen(SN_X9_62_prime256v1));
        if (!key) return nullptr;
        if (isCompactRepresentable(key.get())) return key;
    }
}

std::string publicKeyBase64Of(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    if (length <= 0) return {};
    std::string text = Base64::encode(ByteView(der, static_cast<std::size_t>(length)));
    OPENSSL_free(der);
    return text;
}

}  // namespace

// The public text must be read from key_, since the parameter has been moved from by then. This
// relies on key_ being declared before publicKeyBase64_, as members are initialised in declaration
// order.
SigningKey::SigningKey(std::shared_ptr<EVP_PKEY> key)
    : key_(std::move(key)), publicKeyBase64_(publicKeyBase64Of(key_.get())) {}

std::string SigningKey::fingerprint() const {
    // The qualification is needed: inside the class the plain name would find this member instead
    // of the free function.
    return TeacherKey::fingerprint(publicKeyBase64_);
}

std::string SigningKey::sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    std::size_t length = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(message.data());
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, data, message.size()) != 1) {
        return {};
    }
    Bytes der(length);
    if (EVP_DigestSign(context.get(), der.data(), &length, data, message.size()) != 1) return {};
    // DER signatures vary in length, so the buffer may be longer than the result, for example 72
    // bytes for a signature of 70.
    der.resize(length);
    const auto raw = TeacherKeyDer::derSignatureToRaw(der);
    return raw ? Base64::encode(*raw) : std::string();
}

std::filesystem::path defaultPath() {
    return UserDirs::sonorvaleFolder() / "teacher-key.der";
}

Expected<SigningKey> load(const std::filesystem::path& path) {
    auto contents = Files::readAll(path);
    if (!contents) return userError("无法读取签名密钥 " + path.string() + "：" + contents.error());
    auto key = parsePrivateKey(*contents);
    if (!key) return userError("签名密钥 " + path.string() + " 不是 P-256 PKCS #8 私钥。");
    return SigningKey(std::move(key));
}

Expected<SigningKey> loadOrCreate(const std::filesystem::path& path) {
    // A failed read and contents that do not parse both fall through to making a new key, which
    // replaces whatever is at the path.
    if (auto contents = Files::readAll(path)) {
        if (auto key = parsePrivateKey(*contents)) return SigningKey(std::move(key));
    }
    auto key = generateKey();
    const Bytes der = key ? privateKeyDer(key.get()) : Bytes{};
    // Nothing has been written yet, so a failure up to this point leaves an existing file as it
    // was.
    if (der.empty()) return userError("无法生成教师签名密钥。");
    if (auto created = Files::createDirectories(path.parent_path()); !created) {
        return userError("无法保存教师签名密钥：" + created.error());
    }
    const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    // The key is returned only once it is stored; otherwise the next start would bring a different
    // identity.
    if (auto written = Files::writeAtomically(path, asText(der), ownerOnly); !written) {
        return userError("无法保存教师签名密钥：" + written.error());
    }
    return SigningKey(std::move(key));
}

}  // namespace sonorvale::TeacherKey
