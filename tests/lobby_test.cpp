// The lobby client: requests, the bot's view of its lobby, and the start.
#include <gtest/gtest.h>

#include "coop/lobby_messages.h"
#include "tests/fixtures.h"

namespace kel::test {
namespace {

TEST(LobbyStartTest, LogsTheModeAndItsDetailAndStartsTheGame) {
    StartOptions options{.difficultyPreset = "DifficultyPreset_Bot", .flags = 1};
    const struct {
        const char* what;
        std::vector<uint8_t> packet;
        std::string line;
    } cases[] = {
        {"new game with options", bytesOf(encode(LobbyStart{.mode = 1, .options = options})),
         "[Bot1] the lobby starts the game (new game difficulty DifficultyPreset_Bot flags 1) - entering the world\n"},
        {"new game without options", {msg::LobbyStart, 1},
         "[Bot1] the lobby starts the game (new game) - entering the world\n"},
        {"load with a slot", bytesOf(encode(LobbyStart{.mode = 2, .saveSlot = "slot7"})),
         "[Bot1] the lobby starts the game (load save slot slot7) - entering the world\n"},
        {"load without a slot", {msg::LobbyStart, 2}, "[Bot1] the lobby starts the game (load) - entering the world\n"},
        {"another mode", {msg::LobbyStart, 3, 0, 0}, "[Bot1] the lobby starts the game (new game) - entering the world\n"},
        {"empty", {msg::LobbyStart}, "[Bot1] the lobby starts the game (new game) - entering the world\n"},
    };
    for (const auto& c : cases) {
        BotHarness h;
        h.receive(c.packet, 7000);
        EXPECT_EQ(h.log(), c.line) << c.what;
        EXPECT_TRUE(h.bot.lobby.started) << c.what;
        EXPECT_EQ(h.bot.lobby.startMs, 7000u) << c.what;
        EXPECT_TRUE(h.sink.packets.empty()) << c.what;
    }
}

}  // namespace
}  // namespace kel::test
