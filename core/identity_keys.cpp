#include "core/identity_keys.h"

#include <sodium.h>

#include "protocol/digest.h"
#include "protocol/eddsa.h"

namespace kel {

IdentityKeys::~IdentityKeys() { sodium_memzero(secretKey.data(), secretKey.size()); }

void deriveIdentity(const std::string& salt, const std::string& name, IdentityKeys& keys) {
    const std::string seedText = salt + "|" + name;
    Digest seed = blake2b256(seedText.data(), seedText.size());
    eddsaKeyPair(keys.secretKey.data(), keys.publicKey.data(), seed.data());
}

std::string publicKeyHex(const std::string& salt, const std::string& name) {
    IdentityKeys keys;
    deriveIdentity(salt, name, keys);
    return toHex(keys.publicKey.data(), keys.publicKey.size());
}

}  // namespace kel
