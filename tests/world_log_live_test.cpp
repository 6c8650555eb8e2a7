// What the world tells a running bot reaches its log, line for line.
#include <gtest/gtest.h>

#include "protocol/catalogue.h"
#include "protocol/writer.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

// Sends one running bot a fixed sequence of packets and compares all its output from the first of
// them on, so that an extra line fails the test as surely as a missing one.
TEST(WorldLogLive, EveryLineInOrderAndIgnoredTypesPrintNothing) {
    LiveServer live;
    BotProcess bot({"--port", live.port(), "--name", "W", "--seconds", "8"});
    const uint32_t id = live.clientId("W");
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(bot.waitForOutput("[W] welcome", 5000));

    std::vector<std::vector<uint8_t>> packets;
    auto add = [&](const Writer& w) { packets.push_back(bytesOf(w)); };
    Writer joined(msg::PlayerJoined);
    joined.writeU16(12);
    joined.writeString("Diego", 65535);
    add(joined);
    // The type byte alone still gives a line: the missing id and name read as 0 and empty, hence
    // "player joined: 0 " with its closing space.
    packets.push_back({msg::PlayerJoined});
    for (uint8_t ignored : {70, 71, 72, 73, 83, 63, 108, 0, 255}) packets.push_back({ignored, 1, 2, 3});
    // An empty packet lacks even a type byte; the bot must live through it and print nothing.
    packets.push_back({});
    // The body stops after the position. The fields that would follow are missing, yet the line is
    // complete, and -2.6 appears rounded as -3.
    Writer in(msg::StreamIn);
    in.writeU16(40);
    in.writeU8(1);
    in.writeString("Gomez", 64);
    in.writeString("NPC_Gomez", 128);
    in.writeVec3(1.4f, -2.6f, 3);
    add(in);
    Writer chat(msg::ChatLine);
    chat.writeU32(0);
    chat.writeString("hello all", 65535);
    chat.writeU8(1);
    add(chat);
    Writer time(msg::WorldTime);
    time.writeF32(3725.9f);
    time.writeF32(1.0f);
    time.writeU8(1);
    add(time);
    Writer skills(msg::CharacterSkills);
    // The count says 3 but one byte follows, so the list shows 22 and then a single 0 where the
    // body ran out.
    skills.writeU16(3);
    skills.writeU16(3);
    skills.writeU8(22);
    add(skills);
    Writer call(msg::WorldCallEvent);
    call.writeU16(0xFFFF);
    call.writeU8(1);
    for (const char* text : {"", "Message.Door", "MainDoorEntranceOldCamp", "m_CurrentSection", "", ""})
        call.writeString(text, 512);
    call.writeF32(2.5f);
    call.writeU8(0);
    add(call);
    Writer left(msg::PlayerLeft);
    left.writeU16(12);
    add(left);
    for (const auto& p : packets) live.server.send(id, p);

    // This is the line of the last packet sent, so the output is taken only once the sequence has
    // come to its end.
    ASSERT_TRUE(bot.waitForOutput("[W] player left: 12\n", 5000)) << bot.output();
    const std::string out = bot.output();
    const std::string expected =
        "[W] player joined: 12 Diego\n"
        "[W] player joined: 0 \n"
        "[W] stream in: 40 NPC Gomez at (1, -3, 3) class NPC_Gomez\n"
        "[W] chat [lobby]: hello all\n"
        "[W] world time 01:02, pace 1.0 (set now)\n"
        "[W] skills of character 3: 3 [22,0]\n"
        "[W] world call from the kept state: kind 1 '' Message.Door MainDoorEntranceOldCamp m_CurrentSection = 2.5\n"
        "[W] player left: 12\n";
    const size_t start = out.find("[W] player joined");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(out.substr(start), expected);
    EXPECT_EQ(bot.wait(15000), 0);
}

}  // namespace
}  // namespace kel::test
