#include "identity/identity.h"

#include <array>
#include <string>

#include "protocol/digest.h"
#include "protocol/eddsa.h"
#include "protocol/messages/identity_messages.h"

namespace kel {
namespace {

void sendSignature(BotRecord& bot, const std::string& answer) { bot.send(IdentitySignature{answer}); }

}  // namespace

void onIdentityChallenge(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now) {
    // An unreadable or over-long challenge is answered as the empty text.
    const std::string text = identitySignedText(readMessage<IdentityChallenge>(in).challenge, bot.name);
    std::array<uint8_t, 64> signature{};
    {
        IdentityKeys keys;
        deriveIdentity(bot.settings->identity.identitySalt, bot.name, keys);
        eddsaSign(signature.data(), keys.secretKey.data(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    const std::string answer = toHex(signature.data(), signature.size());
    const int32_t delay = bot.settings->identity.authDelayMs;
    if (delay < 1) {
        sendSignature(bot, answer);
        return;
    }
    bot.identity.signature = answer;
    bot.identity.signatureDueMs = now + static_cast<uint64_t>(delay);
    run.log.line("[%s] identity signature held back %d ms\n", bot.name.c_str(), delay);
}

void sendHeldSignature(RunContext& run, BotRecord& bot, uint64_t now) {
    IdentityState& id = bot.identity;
    if (id.signatureDueMs == 0 || now < id.signatureDueMs) return;
    // A link that is still connecting would refuse the answer; it waits for
    // the link rather than being reported sent and lost.
    if (!bot.connected()) return;
    sendSignature(bot, id.signature);
    run.log.line("[%s] identity signature sent\n", bot.name.c_str());
    id.signatureDueMs = 0;
}

}  // namespace kel
