#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/catalogue.h"
#include "protocol/layout.h"

// What the server tells the players of a co-op game about the shared story.
// Lists are written with the count of their entries; a reader keeps the count
// as announced and reads entries until the count or the first failed entry,
// which is kept with what could be read of it.
namespace kel {

inline constexpr size_t kNoticeKeyMax = 1024;   // keys and menus
inline constexpr size_t kNoticeTextMax = 160;   // choices, labels, titles, names

struct CoopWait {
    static constexpr uint8_t kType = msg::CoopWait;
    uint8_t stage = 0;
    uint8_t atStage = 0;
    uint8_t total = 0;
};
void write(Writer& out, const CoopWait& m);
void read(MessageReader& in, CoopWait& m);

struct CoopGo {
    static constexpr uint8_t kType = msg::CoopGo;
    static constexpr uint8_t kLateFlag = 0x01;  // this player's cutscene was skipped
    uint8_t stage = 0;
    uint8_t flags = 0;
};
void write(Writer& out, const CoopGo& m);
void read(MessageReader& in, CoopGo& m);

struct VoteEntry {
    uint16_t playerId = 0;
    std::string choice;
};

// CoopVotes ('c'): the state of a running vote.
struct CoopVotes {
    static constexpr uint8_t kType = msg::CoopVotes;
    uint8_t kind = 0;
    std::string key;
    uint8_t total = 0;
    uint8_t count = 0;  // as announced; write() writes entries.size()
    std::vector<VoteEntry> entries;
};
void write(Writer& out, const CoopVotes& m);
void read(MessageReader& in, CoopVotes& m);

struct CoopVoteDone {
    static constexpr uint8_t kType = msg::CoopVoteDone;
    uint8_t kind = 0;
    std::string key;
    std::string result;
};
void write(Writer& out, const CoopVoteDone& m);
void read(MessageReader& in, CoopVoteDone& m);

struct CoopHover {
    static constexpr uint8_t kType = msg::CoopHover;
    uint16_t playerId = 0;
    std::string key;
    std::string label;
};
void write(Writer& out, const CoopHover& m);
void read(MessageReader& in, CoopHover& m);

struct CoopEventNotice {
    static constexpr uint8_t kType = msg::CoopEventNotice;
    uint32_t number = 0;
    uint8_t kind = 0;
    uint8_t vote = 0;
    std::string key;
    std::string label;
    Vec3 position;
    float extraValue = 0;
    uint16_t from = 0;
};
void write(Writer& out, const CoopEventNotice& m);
void read(MessageReader& in, CoopEventNotice& m);

// One story character's state; also the middle of the bot's own CoopNpcState,
// which allows a longer name, hence the limit argument.
struct NpcStateEntry {
    std::string name;
    Vec3 position;
    float reserved = 0;
    float hp = 0;
    uint8_t alive = 0;  // non-zero = alive
};
void writeNpcStateEntry(Writer& out, const NpcStateEntry& m, size_t nameCap);
void readNpcStateEntry(MessageReader& in, NpcStateEntry& m, size_t nameMax);

struct CoopNpcStates {
    static constexpr uint8_t kType = msg::CoopNpcStates;
    uint8_t count = 0;  // as announced; write() writes entries.size()
    std::vector<NpcStateEntry> entries;
};
void write(Writer& out, const CoopNpcStates& m);
void read(MessageReader& in, CoopNpcStates& m);

struct CoopConversationNotice {
    static constexpr uint8_t kType = msg::CoopConversationNotice;
    static constexpr uint8_t kStarted = 11;
    static constexpr uint8_t kJoined = 12;
    static constexpr uint8_t kWaiting = 13;
    uint8_t state = 0;
    std::string title;
    std::string key;
    std::string menu;
    uint16_t next = 0;
    uint16_t starter = 0;
};
void write(Writer& out, const CoopConversationNotice& m);
void read(MessageReader& in, CoopConversationNotice& m);

}  // namespace kel
