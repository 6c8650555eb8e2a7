#include "coop/lobby_messages.h"

namespace kel {
namespace {

constexpr size_t kLongText = 65535;

}  // namespace

void write(Writer& out, const StartOptions& m) {
    out.writeString(m.difficultyPreset, StartOptions::kTextMax);
    out.writeString(m.extra1, StartOptions::kTextMax);
    out.writeString(m.extra2, StartOptions::kTextMax);
    out.writeString(m.extra3, StartOptions::kTextMax);
    out.writeU8(m.flags);
}

void read(MessageReader& in, StartOptions& m) {
    m.difficultyPreset = in.readString(StartOptions::kTextMax);
    m.extra1 = in.readString(StartOptions::kTextMax);
    m.extra2 = in.readString(StartOptions::kTextMax);
    m.extra3 = in.readString(StartOptions::kTextMax);
    m.flags = in.readU8();
}

void write(Writer& out, const LobbyStart& m) {
    out.writeU8(m.mode);
    if (m.mode == LobbyStart::kNewGame && m.options) write(out, *m.options);
    if (m.mode == LobbyStart::kLoad && m.saveSlot) out.writeString(*m.saveSlot, kLongText);
}

void read(MessageReader& in, LobbyStart& m) {
    m.mode = in.readU8();
    if (m.mode == LobbyStart::kNewGame && in.remaining() >= 1) {
        m.options = readMessage<StartOptions>(in);
    } else if (m.mode == LobbyStart::kLoad && in.remaining() >= 1) {
        m.saveSlot = in.readString(kLongText);
    }
}

}  // namespace kel
