/*
 * Decodes a packet again to check it: its first byte picks a type from the bot's catalogue, whose
 * reader must use up the rest.
 */
#include "tests/sent_messages.h"

#include "protocol/catalogue.h"
#include "protocol/messages/ground_items_messages.h"
#include "protocol/messages/handshake_messages.h"
#include "protocol/messages/identity_messages.h"
#include "protocol/messages/lobby_messages.h"
#include "protocol/messages/player_actions_messages.h"
#include "protocol/messages/save_transfer_messages.h"
#include "protocol/messages/story_messages.h"
#include "protocol/messages/walking_messages.h"
#include "protocol/messages/web_files_messages.h"
#include "protocol/messages/world_call.h"

namespace kel::test {
namespace {

template <class M>
bool readsWhole(std::span<const uint8_t> packet) {
    // Needs a non-empty packet: with size 0 the subtraction would wrap to a huge length.
    MessageReader in(packet.data() + 1, packet.size() - 1);
    readMessage<M>(in);
    // Leftover bytes fail too: 10 bytes whose layout reads 8 after the type leave 1.
    return in.ok() && in.remaining() == 0;
}

}  // namespace

bool readsBackWhole(std::span<const uint8_t> packet) {
    if (packet.empty()) return false;
    switch (packet[0]) {
// One case per catalogue row, so two rows sharing a type value would not compile.
#define KEL_READS_BACK(type, name, channel, flags) \
    case type:                                     \
        return readsWhole<name>(packet);
        KEL_BOT_MESSAGES(KEL_READS_BACK)
#undef KEL_READS_BACK
    }
    return false;
}

}  // namespace kel::test
