/*
 * Encodes and strictly decodes base64 on top of OpenSSL's block functions, adding the checks and
 * length corrections they leave out.
 */
#include "core/support/base64.hpp"

#include <openssl/evp.h>

namespace sonorvale::Base64 {

namespace {

bool isAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

}  // namespace

std::string encode(ByteView bytes) {
    // Four characters for every three bytes, rounded up: 64 bytes give 88. OpenSSL also writes a
    // terminating zero, which lands on the string's own terminator.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::string encodeUrlSafeUnpadded(ByteView bytes) {
    std::string text = encode(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

std::optional<Bytes> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    // OpenSSL's decoder would skip white space at the ends, so each character is checked first;
    // this also refuses '=' anywhere but in the final padding.
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        if (!isAlphabet(text[i])) return std::nullopt;
    }
    Bytes bytes(text.size() / 4 * 3);
    int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (decoded < 0) return std::nullopt;
    // Padding is decoded as zero bytes that must go: "QQ==" yields three bytes, of which one is
    // kept.
    bytes.resize(bytes.size() - padding);
    return bytes;
}

}  // namespace sonorvale::Base64
