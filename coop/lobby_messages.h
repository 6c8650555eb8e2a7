#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/catalogue.h"
#include "protocol/layout.h"

namespace kel {

// The options of a new game, in wire order. The bot sends the three extra
// texts empty.
struct StartOptions {
    static constexpr size_t kTextMax = 128;
    std::string difficultyPreset;
    std::string extra1, extra2, extra3;
    uint8_t flags = 0;
};
void write(Writer& out, const StartOptions& m);
void read(MessageReader& in, StartOptions& m);

// LobbyStart ('^'): the lobby started the game. The options follow only a
// mode of 1, the save slot only a mode of 2, and each only when any byte is left.
struct LobbyStart {
    static constexpr uint8_t kType = msg::LobbyStart;
    static constexpr uint8_t kNewGame = 1;
    static constexpr uint8_t kLoad = 2;
    uint8_t mode = kNewGame;
    std::optional<StartOptions> options;
    std::optional<std::string> saveSlot;
};
void write(Writer& out, const LobbyStart& m);
void read(MessageReader& in, LobbyStart& m);

}  // namespace kel
