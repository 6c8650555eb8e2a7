// Every message of the catalogue: a wire example with every field set, read and
// written again by its own layout, gives the same bytes, and is measured and
// written in place as the bot sends it.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/enet_sink.h"
#include "protocol/catalogue.h"
#include "protocol/digest.h"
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
#include "protocol/outgoing.h"
#include "tests/support.h"

namespace kel::test {
namespace {

std::string hexOf(std::span<const uint8_t> bytes) { return toHex(bytes.data(), bytes.size()); }

struct Example {
    std::string what;
    uint8_t type = 0;
    std::string written;  // the example's value, written, as hex
    // Reads the bytes after the type byte and writes the message again: the
    // hex, whether every field could be read and how many bytes were left.
    std::function<std::string(std::span<const uint8_t> body, bool& ok, size_t& remaining)> readAndWrite;
    std::string hex;  // the bytes on the wire
    // The example's value as the bot sends it: its measured size, and the
    // bytes written in place into room of a size, as hex, or "" when the
    // message did not fill the room exactly.
    size_t measured = 0;
    std::function<std::string(size_t roomSize)> inPlace;
    std::string packet;  // the bytes of the ENet packet the bot's sink makes, as hex
};

std::string packetHex(const OutgoingMessage& message) {
    ENetPacket* packet = packetOf(message, kReliable);
    if (!packet) return "no packet";
    const std::string hex = toHex(packet->data, packet->dataLength);
    enet_packet_destroy(packet);
    return hex;
}

template <class M>
Example example(std::string what, const M& value, std::string hex) {
    return {std::move(what), M::kType, hexOf(encode(value).bytes()),
            [](std::span<const uint8_t> body, bool& ok, size_t& remaining) {
                MessageReader in(body.data(), body.size());
                const M back = readMessage<M>(in);
                ok = in.ok();
                remaining = in.remaining();
                return hexOf(encode(back).bytes());
            },
            std::move(hex),
            measure(value),
            [value](size_t roomSize) {
                std::vector<uint8_t> room(roomSize, 0xEE);
                return writeInto(room, value) ? hexOf(room) : std::string();
            },
            packetHex(LayoutMessage<M>(value))};
}

template <class List>
List skillList(uint16_t character, std::vector<uint8_t> skills) {
    List m;
    m.character = character;
    m.count = static_cast<uint16_t>(skills.size());
    m.skills = std::move(skills);
    return m;
}

const WorldCallRecord kCall{.kind = 1, .name = "n", .message = "m", .target = "t", .property = "p", .user = "u",
                            .extra = "x", .value = 1.5f, .tailByte = 9};
const StartOptions kOptions{.difficultyPreset = "D", .extra1 = "1", .extra2 = "2", .extra3 = "3", .flags = 1};
const NpcStateEntry kNpc{.name = "npc", .position = {1, 2, 3}, .reserved = 0.25f, .hp = 10, .alive = 1};

std::vector<Example> botExamples() {
    return {
        example("Hello",
                Hello{.protocol = 7, .clientVersion = "1.2", .playerName = "Bot1", .password = "pw",
                      .resumeToken = 0x0102030405060708, .clientTag = "bot-Bot1", .shortTag = "s",
                      .identityKey = "ab"},
                "01070000000300312e320400426f74310200707708070605040302010800626f742d426f743101007302006162"),
        example("EnterWorld", EnterWorld{.position = {1, 2, 3}, .value = 0.5f}, "020000803f00000040000040400000003f"),
        example("PlayerState", PlayerState{.playerId = 5, .position = {1, 2, 3}, .velocity = {4, 5, 6}, .heading = 90},
                "0305000000803f0000004000004040000080400000a0400000c040000000000000000000000000000000000000000000"
                "0000000000b44200000000000000000000000000000000000000000000ff000000000000000000000000000000000000"
                "000000000000803f00000000"),
        example("Chat", Chat{.text = "hi"}, "0b02006869"),
        example("Chat to the lobby", Chat{.text = "hi", .mark = Chat::kLobbyMark}, "0b0200686901"),
        example("Skills", skillList<Skills>(3, {22, 23}), "0d030002001617"),
        example("Sleep", Sleep{.hours = 8}, "1000000041"),
        example("FileRequest", FileRequest{.count = 2, .indexes = {1, 5}}, "12020000000100000005000000"),
        example("WorldCall", WorldCall{.record = kCall}, "130101006e01006d0100740100700100750100780000c03f09"),
        example("DropItem",
                DropItem{.item = "ItMw", .amount = -3, .position = {1, 2, 3}, .rotation = {4, 5, 6},
                         .velocity = {7, 8, 9}},
                "1401000000040049744d77fdffffff0000803f0000004000004040000080400000a0400000c0400000e0400000004100"
                "00104100"),
        example("MoveGroundItem", MoveGroundItem{.itemId = 7, .position = {1, 2, 3}, .rotation = {4, 5, 6}},
                "15070000000000803f0000004000004040000080400000a0400000c040"),
        example("PickUpItem", PickUpItem{.itemId = 9}, "1609000000"),
        example("LobbyRequest create", LobbyRequest{.kind = LobbyRequest::kCreate, .name = "Night"},
                "170105004e69676874"),
        example("LobbyRequest join", LobbyRequest{.kind = LobbyRequest::kJoin, .lobbyId = 7}, "170207000000"),
        example("LobbyRequest leave", LobbyRequest{.kind = LobbyRequest::kLeave}, "1703"),
        example("LobbyRequest ready", LobbyRequest{.kind = LobbyRequest::kReady, .ready = 1}, "170401"),
        example("LobbyRequest start a new game",
                LobbyRequest{.kind = LobbyRequest::kStart, .startMode = StartMode::kNewGame, .options = kOptions},
                "17050101004401003101003201003301"),
        example("LobbyRequest start a saved game",
                LobbyRequest{.kind = LobbyRequest::kStart, .startMode = StartMode::kLoad}, "170502"),
        example("LobbyRequest confirm", LobbyRequest{.kind = LobbyRequest::kConfirm}, "1707"),
        example("SaveUploadBegin", SaveUploadBegin{.size = 100, .description = "d"}, "1864000000010064"),
        example("SaveUploadChunk", SaveUploadChunk{.offset = 4, .data = "abc"}, "190400000003000000616263"),
        example("SaveReady", SaveReady{}, "1a"),
        example("CoopCutsceneHeld", CoopCutsceneHeld{.stage = 1}, "1b01"),
        example("CoopVote", CoopVote{.kind = CoopVote::kTalkKind, .key = "talk", .value = "yes"},
                "1c04040074616c6b0300796573"),
        example("CoopEvent", CoopEvent{.kind = 2, .name = "e", .position = {1, 2, 3}, .extraValue = 45},
                "1e020100650000803f000000400000404000003442"),
        example("CoopNpcState", CoopNpcState{.count = 1, .entry = kNpc, .distance = 3},
                "1f0103006e70630000803f00000040000040400000803e000020410100004040"),
        example("CoopSync", CoopSync{.afterEvent = 12}, "200c000000"),
        example("CoopConversation",
                CoopConversation{.action = CoopConversation::kMenu, .target = "t", .key = "k", .menuText = "m",
                                 .sub = 1, .choiceIndex = 3, .choiceText = "c"},
                "210201007401006b01006d010300010063"),
        example("CoopStoryOp", CoopStoryOp{.prefix = 1, .opCode = 2, .argA = "a", .argB = "b"}, "220102010061010062"),
        example("IdentitySignature", IdentitySignature{.signatureHex = "00ff"}, "23040030306666"),
        example("CoopSaved", CoopSaved{.tag = "abcd"}, "24040061626364"),
        example("HeroSnapshot", HeroSnapshot{.requestId = "r1", .hero = "hero"}, "2502007231040000006865726f"),
    };
}

std::vector<Example> serverExamples() {
    const Welcome::FlagsGroup flags{.flags = Welcome::kResumedFlag | Welcome::kCoopFlag, .extraFloat = 1.5f,
                                    .extraByte = 7};
    const Welcome::TokenGroup token{.token = 0x0102030405060708, .reconnectSeconds = 30};
    const Welcome head{.playerId = 3, .slots = 10, .serverName = "S", .serverText = "T"};
    auto with = [&](std::optional<Welcome::FlagsGroup> f, std::optional<Welcome::TokenGroup> t) {
        Welcome m = head;
        m.flagsGroup = f;
        m.tokenGroup = t;
        return m;
    };
    std::array<uint8_t, 32> digest{};
    for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<uint8_t>(i + 1);
    return {
        example("Welcome", head, "4003000a00010053010054"),
        example("Welcome with flags", with(flags, std::nullopt), "4003000a00010053010054060000c03f07"),
        example("Welcome with flags and token", with(flags, token),
                "4003000a00010053010054060000c03f0708070605040302011e00"),
        example("Welcome with a token and no flags", with(std::nullopt, token),
                "4003000a0001005301005400000000000008070605040302011e00"),
        example("Rejected", Rejected{.code = 2, .reason = "full"}, "4102040066756c6c"),
        example("PlayerJoined", PlayerJoined{.playerId = 7, .name = "Alice"}, "4207000500416c696365"),
        example("PlayerLeft", PlayerLeft{.playerId = 12}, "430c00"),
        example("StreamIn",
                StreamIn{.id = 5, .flags = StreamIn::kNpcFlag, .name = "Diego", .className = "NPC",
                         .position = {1, 2, 3}, .group6 = 0.5f, .group7 = {1, 2, 3, 4}, .group8 = {0.25f, 0.75f},
                         .group9 = 9, .group10 = 10, .group11 = {"a", "b", "c"}},
                "440500010500446965676f03004e50430000803f00000040000040400000003f01000000020000000300000004000000"
                "0000803e0000403f090a00010061010062010063"),
        example("StreamOut", StreamOut{.id = 5}, "450500"),
        example("CharacterCommand", CharacterCommand{.character = 5, .command = CharacterCommand::kSetAngle},
                "4a05000f"),
        example("ChatLine", ChatLine{.unused = 99, .text = "hello"}, "4b63000000050068656c6c6f"),
        example("ChatLine in the lobby", ChatLine{.unused = 99, .text = "hello", .mark = 1},
                "4b63000000050068656c6c6f01"),
        example("ClientScript", ClientScript{.name = "s.lua", .script = "print()"},
                "4c0500732e6c7561070000007072696e742829"),
        example("ClientScriptsDone", ClientScriptsDone{}, "4d"),
        example("ClientEvent", ClientEvent{.name = "Door.Open"}, "4e0900446f6f722e4f70656e"),
        example("NpcControl", NpcControl{.npcId = 513, .control = 255}, "4f0102ff"),
        example("SnapshotRequest", SnapshotRequest{.character = 42}, "502a00"),
        example("CharacterSkills", skillList<CharacterSkills>(4, {1, 2}), "51040002000102"),
        example("WorldTime", WorldTime{.timeOfDay = 3600, .pace = 1.5f, .flags = WorldTime::kSetNowFlag},
                "52000061450000c03f01"),
        example("FileManifest",
                FileManifest{.count = 2, .entries = {{"a.html", 10, digest}, {"b.js", 20, {}}}},
                "54020000000600612e68746d6c0a0000000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                "200400622e6a73140000000000000000000000000000000000000000000000000000000000000000000000"),
        example("FileChunk", FileChunk{.index = 1, .offset = 2, .data = "xyz"}, "5501000000020000000300000078797a"),
        example("WorldCallEvent", WorldCallEvent{.caller = 7, .record = kCall},
                "5607000101006e01006d0100740100700100750100780000c03f09"),
        example("GroundItemAdded",
                GroundItemAdded{.item = {.itemId = 1, .instance = "ItFo", .amount = 2, .position = {1, 2, 3},
                                         .rotation = {4, 5, 6}, .droppedBy = 3}},
                "570100000004004974466f020000000000803f0000004000004040000080400000a0400000c040030000"),
        example("GroundItemAdded flying",
                GroundItemAdded{.item = {.itemId = 1, .instance = "ItFo", .amount = -2},
                                .flags = GroundItemAdded::kFlying,
                                .velocity = Vec3{7, 8, 9}},
                "570100000004004974466ffeffffff000000000000000000000000000000000000000000000000ffff010000e0400000"
                "004100001041"),
        example("GroundItemMoved",
                GroundItemMoved{.itemId = 4, .position = {1, 2, 3}, .rotation = {4, 5, 6}, .amount = -1},
                "58040000000000803f0000004000004040000080400000a0400000c040ffffffff"),
        example("GroundItemRemoved",
                GroundItemRemoved{.itemId = 5, .reason = GroundItemRemoved::kTaken, .playerId = 3}, "5905000000010300"),
        example("DropResult", DropResult{.dropNumber = 1, .itemId = 2, .refused = 1}, "5a010000000200000001"),
        example("TakeResult", TakeResult{.itemId = 3, .result = 1}, "5b0300000001"),
        example("LobbyList",
                LobbyList{.count = 2, .entries = {{7, "Night", "label", 2, 4, LobbyListEntry::kPlaying},
                                                  {8, "Day", "", 0, 4, 0}}},
                "5c02000700000005004e6967687405006c6162656c0204010800000003004461790000000400"),
        example("LobbyState",
                LobbyState{.lobbyId = 7, .name = "Night", .leaderId = 3, .flags = LobbyState::kConfirmed,
                           .memberCount = 2, .members = {{3, "P", 1}, {4, "Q", 0}}},
                "5d0700000005004e6967687403000202030001005001040001005100"),
        example("LobbyStart a new game", LobbyStart{.mode = StartMode::kNewGame, .options = kOptions},
                "5e0101004401003101003201003301"),
        example("LobbyStart a new game without options", LobbyStart{.mode = StartMode::kNewGame}, "5e01"),
        example("LobbyStart a saved game", LobbyStart{.mode = StartMode::kLoad, .saveSlot = "slot1"},
                "5e020500736c6f7431"),
        example("PartyState",
                PartyState{.count = 2, .entries = {{3, "P", 20, PartyEntry::kInWorld, {1, 2, 3}},
                                                   {4, "Q", PartyEntry::kPingLost, 0, {}}}},
                "5f0203000100501400010000803f00000040000040400400010051ffff00000000000000000000000000"),
        example("SaveData", SaveData{.total = 100, .offset = 3, .data = "abc"}, "60640000000300000003000000616263"),
        example("CoopWait", CoopWait{.stage = 1, .atStage = 2, .total = 3}, "61010203"),
        example("CoopGo", CoopGo{.stage = 1, .flags = CoopGo::kLateFlag}, "620101"),
        example("CoopVotes",
                CoopVotes{.kind = 4, .key = "talk", .total = 3, .count = 2, .entries = {{3, "yes"}, {4, "no"}}},
                "6304040074616c6b030203000300796573040002006e6f"),
        example("CoopVoteDone", CoopVoteDone{.kind = 4, .key = "talk", .result = "yes"}, "6404040074616c6b0300796573"),
        example("CoopHover", CoopHover{.playerId = 3, .key = "k", .label = "label"}, "65030001006b05006c6162656c"),
        example("CoopEventNotice",
                CoopEventNotice{.number = 5, .kind = 2, .vote = 1, .key = "k", .label = "l", .position = {1, 2, 3},
                                .extraValue = 45, .from = 3},
                "6605000000020101006b01006c0000803f0000004000004040000034420300"),
        example("CoopNpcStates", CoopNpcStates{.count = 2, .entries = {kNpc, {.name = "b", .hp = 1}}},
                "670203006e70630000803f00000040000040400000803e00002041010100620000000000000000000000000000000000"
                "00803f00"),
        example("CoopConversationNotice",
                CoopConversationNotice{.state = CoopConversationNotice::kStarted, .title = "t", .key = "k",
                                       .menu = "m", .next = 2, .starter = 3},
                "680b01007401006b01006d02000300"),
        example("IdentityChallenge", IdentityChallenge{.challenge = "chal"}, "6904006368616c"),
        example("HeroSnapshotRequest", HeroSnapshotRequest{.requestId = "r1"}, "6a02007231"),
        example("HeroData", HeroData{.data = "hero"}, "6b040000006865726f"),
    };
}

std::vector<Example> allExamples() {
    std::vector<Example> all = botExamples();
    for (Example& e : serverExamples()) all.push_back(std::move(e));
    return all;
}

TEST(LayoutTest, EveryExampleIsWrittenAsOnTheWireAndReadsBackToTheSameBytes) {
    for (const Example& e : allExamples()) {
        SCOPED_TRACE(e.what);
        EXPECT_EQ(e.written, e.hex);
        const std::string bytes = fromHex(e.hex);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(static_cast<uint8_t>(bytes[0]), e.type);
        const auto* body = reinterpret_cast<const uint8_t*>(bytes.data()) + 1;
        bool ok = false;
        size_t remaining = 0;
        EXPECT_EQ(e.readAndWrite({body, bytes.size() - 1}, ok, remaining), e.hex);
        EXPECT_TRUE(ok);
        EXPECT_EQ(remaining, 0u);
    }
}

// Measuring takes the writing's path through the fields (cuts, counts, trailing
// groups), so a message is sized once and written straight into its packet.
TEST(LayoutTest, EveryExampleIsMeasuredAsLongAsItIsWrittenAndWrittenInPlaceAsEncoded) {
    for (const Example& e : allExamples()) {
        SCOPED_TRACE(e.what);
        EXPECT_EQ(e.measured * 2, e.hex.size());
        EXPECT_EQ(e.inPlace(e.measured), e.hex);
        EXPECT_EQ(e.packet, e.hex);
        EXPECT_EQ(e.inPlace(e.measured - 1), "") << "room one byte short";
        EXPECT_EQ(e.inPlace(e.measured + 1), "") << "room one byte over";
    }
}

TEST(LayoutTest, BytesBuiltBeforehandAreSentAsTheyStand) {
    const Writer bent = encode(Chat{.text = "hi"});
    std::vector<uint8_t> room(bent.bytes().size());
    const BytesMessage message(bent.bytes());
    EXPECT_EQ(message.type(), msg::Chat);
    ASSERT_TRUE(message.writeInto(room));
    EXPECT_EQ(hexOf(room), "0b02006869");
    EXPECT_EQ(packetHex(message), "0b02006869");
    room.push_back(0);
    EXPECT_FALSE(message.writeInto(room));
}

TEST(LayoutTest, EveryCatalogueTypeHasAnExample) {
    std::set<int> covered;
    for (const Example& e : allExamples()) covered.insert(e.type);
#define KEL_BOT_TYPE(type, name, channel, flags) EXPECT_TRUE(covered.count(type)) << #name;
#define KEL_SERVER_TYPE(type, name) EXPECT_TRUE(covered.count(type)) << #name;
    KEL_BOT_MESSAGES(KEL_BOT_TYPE)
    KEL_SERVER_MESSAGES(KEL_SERVER_TYPE)
#undef KEL_BOT_TYPE
#undef KEL_SERVER_TYPE
}

}  // namespace
}  // namespace kel::test
