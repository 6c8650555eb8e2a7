#pragma once
#include "core/feature.h"
#include "identity/identity.h"
#include "protocol/catalogue.h"

namespace kel {

// The identity's options: the salt of the keys and the held-back answer.
inline constexpr OptionRow kIdentityOptions[] = {
    {"--identity-salt", "--coop-npc",
     [](ValueReader& p, BotSettings& b) { b.identity.identitySalt = p.nextArgument(); return true; }, "TEXT",
     HelpGroup::Story, "the salt of the bots' identity keys (default kel-bot; docs/identity.md)"},
    {"--auth-delay", "--identity-salt",
     [](ValueReader& p, BotSettings& b) { return p.int32Value(b.identity.authDelayMs); }, "MS", HelpGroup::Story,
     "hold every answer to the server's identity challenge back MS ms"},
};

inline constexpr TurnStep kIdentitySteps[] = {step<sendHeldSignature>};
inline constexpr Route kIdentityRoutes[] = {{msg::IdentityChallenge, onIdentityChallenge}};

inline constexpr Feature kIdentityFeature{
    .options = kIdentityOptions, .steps = kIdentitySteps, .routes = kIdentityRoutes};

}  // namespace kel
