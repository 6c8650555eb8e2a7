#include "tests/sent_messages.h"

#include "world/handshake_messages.h"
#include "world/walking_messages.h"
#include "coop/lobby_messages.h"
#include "coop/save_transfer_messages.h"
#include "coop/story_messages.h"
#include "identity/identity_messages.h"
#include "protocol/catalogue.h"
#include "world/ground_items_messages.h"
#include "world/player_actions_messages.h"
#include "world/web_files_messages.h"
#include "world/world_call.h"

namespace kel::test {
namespace {

template <class M>
bool readsWhole(std::span<const uint8_t> packet) {
    MessageReader in(packet.data() + 1, packet.size() - 1);
    readMessage<M>(in);
    return in.ok() && in.remaining() == 0;
}

}  // namespace

bool readsBackWhole(std::span<const uint8_t> packet) {
    if (packet.empty()) return false;
    switch (packet[0]) {
#define KEL_READS_BACK(type, name, channel, flags) \
    case type:                                     \
        return readsWhole<name>(packet);
        KEL_BOT_MESSAGES(KEL_READS_BACK)
#undef KEL_READS_BACK
    }
    return false;
}

}  // namespace kel::test
