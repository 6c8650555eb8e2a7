#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "core/bot_record.h"
#include "core/run_context.h"
#include "protocol/reader.h"

namespace kel {

// A bot's key pair follows from the salt and its name alone. The secret key is
// only ever held by the caller for the one operation that needs it.
struct IdentityKeys {
    std::array<uint8_t, 64> secretKey{};
    std::array<uint8_t, 32> publicKey{};
    ~IdentityKeys();
};

void deriveIdentity(const std::string& salt, const std::string& name, IdentityKeys& keys);

// 64 lower-case hex digits of the public key, for the Hello.
std::string publicKeyHex(const std::string& salt, const std::string& name);

void onIdentityChallenge(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);

// Sends a held-back answer once it is due.
void sendHeldSignature(RunContext& run, BotRecord& bot, uint64_t now);

}  // namespace kel
