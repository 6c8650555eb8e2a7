/*
 * Hands a bot's message to its sink; an unknown type or no sink gives false.
 */
#include "core/bot_record.h"

#include "protocol/catalogue.h"

namespace kel {

bool BotRecord::send(const OutgoingMessage& message) {
    const msg::SendTraits traits = msg::sendTraits(message.type());
    if (!traits.known || !sink) return false;
    // Set before sendPacket(), so it holds even when that returns false.
    link.queued = true;
    return sink->sendPacket(message, traits.flags, traits.channel);
}

}  // namespace kel
