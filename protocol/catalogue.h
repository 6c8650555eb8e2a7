#pragma once
#include <cstdint>

// The message catalogue: every message type of the game protocol, in both
// directions, with the facts of each type: its number, its name and, for the
// bot's messages, how they are sent. The type constants and the names expand
// from these two lists; the layouts are in protocol/messages/.

// Bot to server: X(type, Name, channel, packet flags). Everything is reliable
// except PlayerState, which has channel 1 to itself; save chunks have channel 2.
#define KEL_BOT_MESSAGES(X)                          \
    X(1, Hello, 0, kReliable)                        \
    X(2, EnterWorld, 0, kReliable)                   \
    X(3, PlayerState, 1, kUnreliable)                \
    X(11, Chat, 0, kReliable)                        \
    X(13, Skills, 0, kReliable)                      \
    X(16, Sleep, 0, kReliable)                       \
    X(18, FileRequest, 0, kReliable)                 \
    X(19, WorldCall, 0, kReliable)                   \
    X(20, DropItem, 0, kReliable)                    \
    X(21, MoveGroundItem, 0, kReliable)              \
    X(22, PickUpItem, 0, kReliable)                  \
    X(23, LobbyRequest, 0, kReliable)                \
    X(24, SaveUploadBegin, 0, kReliable)             \
    X(25, SaveUploadChunk, 2, kReliable)             \
    X(26, SaveReady, 0, kReliable)                   \
    X(27, CoopCutsceneHeld, 0, kReliable)            \
    X(28, CoopVote, 0, kReliable)                    \
    X(30, CoopEvent, 0, kReliable)                   \
    X(31, CoopNpcState, 0, kReliable)                \
    X(32, CoopSync, 0, kReliable)                    \
    X(33, CoopConversation, 0, kReliable)            \
    X(34, CoopStoryOp, 0, kReliable)                 \
    X(35, IdentitySignature, 0, kReliable)           \
    X(36, CoopSaved, 0, kReliable)                   \
    X(37, HeroSnapshot, 0, kReliable)

// Server to bot: X(type, Name). Whoever receives them routes each type to a
// handler of its own.
// Types 70-73 and 83 are not in the list and are ignored, as is every type
// outside 64..107.
#define KEL_SERVER_MESSAGES(X)               \
    X(64, Welcome)                           \
    X(65, Rejected)                          \
    X(66, PlayerJoined)                      \
    X(67, PlayerLeft)                        \
    X(68, StreamIn)                          \
    X(69, StreamOut)                         \
    X(74, CharacterCommand)                  \
    X(75, ChatLine)                          \
    X(76, ClientScript)                      \
    X(77, ClientScriptsDone)                 \
    X(78, ClientEvent)                       \
    X(79, NpcControl)                        \
    X(80, SnapshotRequest)                   \
    X(81, CharacterSkills)                   \
    X(82, WorldTime)                         \
    X(84, FileManifest)                      \
    X(85, FileChunk)                         \
    X(86, WorldCallEvent)                    \
    X(87, GroundItemAdded)                   \
    X(88, GroundItemMoved)                   \
    X(89, GroundItemRemoved)                 \
    X(90, DropResult)                        \
    X(91, TakeResult)                        \
    X(92, LobbyList)                         \
    X(93, LobbyState)                        \
    X(94, LobbyStart)                        \
    X(95, PartyState)                        \
    X(96, SaveData)                          \
    X(97, CoopWait)                          \
    X(98, CoopGo)                            \
    X(99, CoopVotes)                         \
    X(100, CoopVoteDone)                     \
    X(101, CoopHover)                        \
    X(102, CoopEventNotice)                  \
    X(103, CoopNpcStates)                    \
    X(104, CoopConversationNotice)           \
    X(105, IdentityChallenge)                \
    X(106, HeroSnapshotRequest)              \
    X(107, HeroData)

namespace kel {

// ENet packet flags and channels of the protocol.
constexpr uint8_t kReliable = 1;    // ENET_PACKET_FLAG_RELIABLE
constexpr uint8_t kUnreliable = 0;  // unreliable, sequenced
constexpr uint8_t kChannelCount = 3;

}  // namespace kel

namespace kel::msg {

#define KEL_BOT_CONSTANT(type, name, channel, flags) constexpr uint8_t name = type;
#define KEL_SERVER_CONSTANT(type, name) constexpr uint8_t name = type;
KEL_BOT_MESSAGES(KEL_BOT_CONSTANT)
KEL_SERVER_MESSAGES(KEL_SERVER_CONSTANT)
#undef KEL_BOT_CONSTANT
#undef KEL_SERVER_CONSTANT

constexpr uint8_t kFirstServerType = 64;
constexpr uint8_t kLastServerType = 107;

// How the bot sends a message type: its channel and ENet packet flags.
struct SendTraits {
    bool known = false;  // false: not a bot-to-server type
    uint8_t channel = 0;
    uint8_t flags = 0;
};

constexpr SendTraits sendTraits(uint8_t type) {
    switch (type) {
#define KEL_BOT_TRAITS(type, name, channel, flags)   \
    case type:                                     \
        return {true, channel, flags};
        KEL_BOT_MESSAGES(KEL_BOT_TRAITS)
#undef KEL_BOT_TRAITS
    }
    return {};
}

// The catalogue name of a type ("Welcome"), or nullptr for a type that is not in it.
// Bot and server types do not overlap.
const char* messageName(uint8_t type);

}  // namespace kel::msg
