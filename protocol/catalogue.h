#pragma once
#include <cstdint>

// The message catalogue: every message type of the game protocol, in both
// directions. The type constants, the names and the dispatch table
// (world/dispatch.cpp) all expand from these two lists.

// Bot to server: X(type, Name, channel). Everything is reliable except PlayerState.
#define KEL_BOT_MESSAGES(X)            \
    X(1, Hello, 0)                     \
    X(2, EnterWorld, 0)                \
    X(3, PlayerState, 1)               \
    X(11, Chat, 0)                     \
    X(13, Skills, 0)                   \
    X(16, Sleep, 0)                    \
    X(18, FileRequest, 0)              \
    X(19, WorldCall, 0)                \
    X(20, DropItem, 0)                 \
    X(21, MoveGroundItem, 0)           \
    X(22, PickUpItem, 0)               \
    X(23, LobbyRequest, 0)             \
    X(24, SaveUploadBegin, 0)          \
    X(25, SaveUploadChunk, 2)          \
    X(26, SaveReady, 0)                \
    X(27, CoopCutsceneHeld, 0)         \
    X(28, CoopVote, 0)                 \
    X(30, CoopEvent, 0)                \
    X(31, CoopNpcState, 0)             \
    X(32, CoopSync, 0)                 \
    X(33, CoopConversation, 0)         \
    X(34, CoopStoryOp, 0)              \
    X(35, IdentitySignature, 0)        \
    X(36, CoopSaved, 0)                \
    X(37, HeroSnapshot, 0)

// Server to bot: X(type, Name, handler). The handler column names the function
// that world/dispatch.cpp calls; nullptr marks a type the bot does not handle yet.
// Types 70-73 and 83 are not in the list and are ignored, as is every type
// outside 64..107.
#define KEL_SERVER_MESSAGES(X)                         \
    X(64, Welcome, onWelcome)                          \
    X(65, Rejected, onRejected)                        \
    X(66, PlayerJoined, onPlayerJoined)                \
    X(67, PlayerLeft, onPlayerLeft)                    \
    X(68, StreamIn, onStreamIn)                        \
    X(69, StreamOut, onStreamOut)                      \
    X(74, CharacterCommand, onCharacterCommand)        \
    X(75, ChatLine, onChatLine)                        \
    X(76, ClientScript, nullptr)                       \
    X(77, ClientScriptsDone, nullptr)                  \
    X(78, ClientEvent, onClientEvent)                  \
    X(79, NpcControl, onNpcControl)                    \
    X(80, SnapshotRequest, onSnapshotRequest)          \
    X(81, CharacterSkills, onCharacterSkills)          \
    X(82, WorldTime, onWorldTime)                      \
    X(84, FileManifest, nullptr)                       \
    X(85, FileChunk, nullptr)                          \
    X(86, WorldCallEvent, onWorldCallEvent)            \
    X(87, GroundItemAdded, nullptr)                    \
    X(88, GroundItemMoved, nullptr)                    \
    X(89, GroundItemRemoved, nullptr)                  \
    X(90, DropResult, nullptr)                         \
    X(91, TakeResult, nullptr)                         \
    X(92, LobbyList, nullptr)                          \
    X(93, LobbyState, nullptr)                         \
    X(94, LobbyStart, nullptr)                         \
    X(95, PartyState, nullptr)                         \
    X(96, SaveData, nullptr)                           \
    X(97, CoopWait, nullptr)                           \
    X(98, CoopGo, nullptr)                             \
    X(99, CoopVotes, nullptr)                          \
    X(100, CoopVoteDone, nullptr)                      \
    X(101, CoopHover, nullptr)                         \
    X(102, CoopEventNotice, nullptr)                   \
    X(103, CoopNpcStates, nullptr)                     \
    X(104, CoopConversationNotice, nullptr)            \
    X(105, IdentityChallenge, onIdentityChallenge)     \
    X(106, HeroSnapshotRequest, nullptr)               \
    X(107, HeroData, nullptr)

namespace kel::msg {

#define KEL_MESSAGE_CONSTANT(type, name, _) constexpr uint8_t name = type;
KEL_BOT_MESSAGES(KEL_MESSAGE_CONSTANT)
KEL_SERVER_MESSAGES(KEL_MESSAGE_CONSTANT)
#undef KEL_MESSAGE_CONSTANT

constexpr uint8_t kFirstServerType = 64;
constexpr uint8_t kLastServerType = 107;

// The catalogue name of a type ("Welcome"), or nullptr for a type that is not in it.
// Bot and server types do not overlap.
const char* messageName(uint8_t type);

}  // namespace kel::msg

namespace kel {

// ENet packet flags and channels of the protocol.
constexpr uint32_t kReliable = 1;    // ENET_PACKET_FLAG_RELIABLE
constexpr uint32_t kUnreliable = 0;  // unreliable, sequenced
constexpr uint8_t kChannelMain = 0;
constexpr uint8_t kChannelState = 1;
constexpr uint8_t kChannelCount = 3;

}  // namespace kel
