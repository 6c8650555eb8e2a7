#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace kel {

// A bot's key pair follows from the salt and its name alone: the Hello names
// the public key, the identity answer signs with the secret one. The secret
// key is only ever held by the caller for the one operation that needs it.
struct IdentityKeys {
    std::array<uint8_t, 64> secretKey{};
    std::array<uint8_t, 32> publicKey{};
    ~IdentityKeys();
};

void deriveIdentity(const std::string& salt, const std::string& name, IdentityKeys& keys);

// 64 lower-case hex digits of the public key, for the Hello.
std::string publicKeyHex(const std::string& salt, const std::string& name);

}  // namespace kel
