#include "chaos/chaos_layouts.h"

#include "protocol/catalogue.h"
#include "protocol/messages/ground_items_messages.h"
#include "protocol/messages/handshake_messages.h"
#include "protocol/messages/identity_messages.h"
#include "protocol/messages/lobby_messages.h"
#include "protocol/messages/player_actions_messages.h"
#include "protocol/messages/save_transfer_messages.h"
#include "protocol/messages/story_messages.h"
#include "protocol/messages/story_notices_messages.h"
#include "protocol/messages/walking_messages.h"
#include "protocol/messages/web_files_messages.h"
#include "protocol/messages/world_call.h"
#include "protocol/messages/world_log_messages.h"

namespace kel {
namespace {

#define KEL_CHAOS_BOT_LAYOUT(type, name, channel, flags) ChaosLayout{type, &walkLayout<name>},
#define KEL_CHAOS_SERVER_LAYOUT(type, name) ChaosLayout{type, &walkLayout<name>},
constexpr ChaosLayout kBotLayouts[] = {KEL_BOT_MESSAGES(KEL_CHAOS_BOT_LAYOUT)};
constexpr ChaosLayout kServerLayouts[] = {KEL_SERVER_MESSAGES(KEL_CHAOS_SERVER_LAYOUT)};
#undef KEL_CHAOS_BOT_LAYOUT
#undef KEL_CHAOS_SERVER_LAYOUT

}  // namespace

const ChaosLayouts& chaosLayouts() {
    static const ChaosLayouts layouts{kBotLayouts, kServerLayouts};
    return layouts;
}

}  // namespace kel
