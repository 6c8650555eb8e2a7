#include "core/bot_record.h"

#include "protocol/catalogue.h"

namespace kel {

void BotRecord::send(const Writer& message) {
    const msg::SendTraits traits = msg::sendTraits(message.type());
    if (!traits.known || !sink) return;
    sink->sendPacket(message.bytes(), traits.flags, traits.channel);
    link.queued = true;
}

}  // namespace kel
