#pragma once
#include <cstdint>

// The message catalogue: every message type of the game protocol, in both
// directions. The type constants, the names and the dispatch table
// (fleet/dispatch.cpp) all expand from these two lists.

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

// Server to bot: X(type, Name, handler). The handler column names the function
// that fleet/dispatch.cpp calls.
// Types 70-73 and 83 are not in the list and are ignored, as is every type
// outside 64..107.
#define KEL_SERVER_MESSAGES(X)                       \
    X(64, Welcome, onWelcome)                        \
    X(65, Rejected, onRejected)                      \
    X(66, PlayerJoined, onPlayerJoined)              \
    X(67, PlayerLeft, onPlayerLeft)                  \
    X(68, StreamIn, onStreamIn)                      \
    X(69, StreamOut, onStreamOut)                    \
    X(74, CharacterCommand, onCharacterCommand)      \
    X(75, ChatLine, onChatLine)                      \
    X(76, ClientScript, onClientScript)              \
    X(77, ClientScriptsDone, onClientScriptsDone)    \
    X(78, ClientEvent, onClientEvent)                \
    X(79, NpcControl, onNpcControl)                  \
    X(80, SnapshotRequest, onSnapshotRequest)        \
    X(81, CharacterSkills, onCharacterSkills)        \
    X(82, WorldTime, onWorldTime)                    \
    X(84, FileManifest, onFileManifest)              \
    X(85, FileChunk, onFileChunk)                    \
    X(86, WorldCallEvent, onWorldCallEvent)          \
    X(87, GroundItemAdded, onGroundItemAdded)        \
    X(88, GroundItemMoved, onGroundItemMoved)        \
    X(89, GroundItemRemoved, onGroundItemRemoved)    \
    X(90, DropResult, onDropResult)                  \
    X(91, TakeResult, onTakeResult)                  \
    X(92, LobbyList, onLobbyList)                    \
    X(93, LobbyState, onLobbyState)                  \
    X(94, LobbyStart, onLobbyStart)                  \
    X(95, PartyState, onPartyState)                  \
    X(96, SaveData, onSaveData)                      \
    X(97, CoopWait, onCoopWait)                      \
    X(98, CoopGo, onCoopGo)                          \
    X(99, CoopVotes, onCoopVotes)                    \
    X(100, CoopVoteDone, onCoopVoteDone)             \
    X(101, CoopHover, onCoopHover)                   \
    X(102, CoopEventNotice, onCoopEventNotice)       \
    X(103, CoopNpcStates, onCoopNpcStates)           \
    X(104, CoopConversationNotice, onCoopConversationNotice) \
    X(105, IdentityChallenge, onIdentityChallenge)   \
    X(106, HeroSnapshotRequest, onHeroSnapshotRequest) \
    X(107, HeroData, onHeroData)

namespace kel {

// ENet packet flags and channels of the protocol.
constexpr uint8_t kReliable = 1;    // ENET_PACKET_FLAG_RELIABLE
constexpr uint8_t kUnreliable = 0;  // unreliable, sequenced
constexpr uint8_t kChannelCount = 3;

}  // namespace kel

namespace kel::msg {

#define KEL_BOT_CONSTANT(type, name, channel, flags) constexpr uint8_t name = type;
#define KEL_SERVER_CONSTANT(type, name, handler) constexpr uint8_t name = type;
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
