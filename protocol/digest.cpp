#include "protocol/digest.h"

#include <sodium.h>

namespace kel {

bool initCrypto() { return sodium_init() >= 0; }

Digest sha256(const void* data, size_t length) {
    Digest out{};
    crypto_hash_sha256(out.data(), static_cast<const unsigned char*>(data), length);
    return out;
}

Sha256Stream::Sha256Stream() { crypto_hash_sha256_init(&state_); }

void Sha256Stream::update(const void* data, size_t length) {
    crypto_hash_sha256_update(&state_, static_cast<const unsigned char*>(data), length);
}

Digest Sha256Stream::finish() {
    Digest out{};
    crypto_hash_sha256_final(&state_, out.data());
    return out;
}

Digest blake2b256(const void* data, size_t length) {
    Digest out{};
    crypto_generichash(out.data(), out.size(), static_cast<const unsigned char*>(data), length, nullptr, 0);
    return out;
}

std::string toHex(const void* data, size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto* p = static_cast<const uint8_t*>(data);
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        out.push_back(kDigits[p[i] >> 4]);
        out.push_back(kDigits[p[i] & 0x0F]);
    }
    return out;
}

std::string replaceMarker(const std::string& text, const std::string& key) {
    if (text.size() < 2) return text;
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (i + 1 < text.size() && text[i] == '$' && text[i + 1] == 'K') {
            out += key;
            i += 2;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

}  // namespace kel
