#include "coop/feature.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kel {
namespace {

constexpr size_t npos = std::string_view::npos;

using Fields = std::vector<std::string_view>;

// The timed entries of the co-op script, FIELDS@S (see splitTimed): a value
// with too few fields or without '@' is skipped without a word, as the game
// client's command line does; a bad number is an error. make() reads the
// fields into the entry, then the seconds are read and the entry is added.
template <class Entry, std::vector<Entry> StorySettings::*list, size_t least, size_t most,
          bool (*make)(ValueReader&, const Fields&, Entry&)>
bool applyTimed(ValueReader& p, BotSettings& b) {
    const std::string value = p.nextArgument();
    Fields fields;
    std::string_view seconds;
    if (!splitTimed(value, least, most, fields, seconds)) return true;
    Entry entry;
    if (!make(p, fields, entry) || !p.int32(seconds, entry.seconds)) return false;
    (b.story.*list).push_back(std::move(entry));
    return true;
}

constexpr size_t kAllFields = SIZE_MAX;

// KIND:KEY:VALUE; the value keeps any further colons.
bool makeVote(ValueReader& p, const Fields& f, CoopVoteEntry& e) {
    e.key = f[1];
    e.value = f[2];
    return p.lowByte(f[0], e.kind);
}

// KIND:NAME
bool makeEvent(ValueReader& p, const Fields& f, CoopEventEntry& e) {
    e.type = CoopEventEntry::Type::Event;
    e.name = f[1];
    return p.lowByte(f[0], e.kind);
}

// NAME:STATE, a distance with 'dead' anywhere for dead.
bool makeNpc(ValueReader& p, const Fields& f, CoopEventEntry& e) {
    e.type = CoopEventEntry::Type::Npc;
    e.name = f[0];
    e.dead = f[1].find("dead") != npos;
    return p.float32(f[1], e.distance);
}

// KIND[:F1[:F2[:F3]]]: start:NPC, menu:INDEX:TEXT[:sub], or a kind alone.
bool makeConversation(ValueReader& p, const Fields& f, CoopStepEntry& e) {
    e.kind = f[0];
    if (e.kind == "start" && f.size() >= 2) e.target = f[1];
    if (e.kind == "menu" && f.size() >= 3) {
        if (!p.int32(f[1], e.choiceIndex)) return false;
        e.choiceText = f[2];
        e.sub = f.size() >= 4 && f[3] == "sub";
    }
    return true;
}

// CODE[:A[:B]]
bool makeStoryOp(ValueReader& p, const Fields& f, CoopStepEntry& e) {
    e.kind = "op";
    if (f.size() >= 2) e.opArgA = f[1];
    if (f.size() >= 3) e.opArgB = f[2];
    return p.lowByte(f[0], e.opCode);
}

}  // namespace

bool applyLobby(ValueReader& p, BotSettings& b) {
    const std::string value = p.nextArgument();
    const size_t colon = value.find(':');
    b.lobby.lobbyAction = value.substr(0, colon);
    const std::string arg = colon == npos ? std::string() : value.substr(colon + 1);
    if (b.lobby.lobbyAction == "join" && !arg.empty()) return p.uint32(arg, b.lobby.lobbyJoinId);
    b.lobby.lobbyName = arg;
    return true;
}

bool applyCoopVote(ValueReader& p, BotSettings& b) {
    return applyTimed<CoopVoteEntry, &StorySettings::coopVotes, 3, 3, makeVote>(p, b);
}
bool applyCoopEvent(ValueReader& p, BotSettings& b) {
    return applyTimed<CoopEventEntry, &StorySettings::coopEvents, 2, 2, makeEvent>(p, b);
}
bool applyCoopNpc(ValueReader& p, BotSettings& b) {
    return applyTimed<CoopEventEntry, &StorySettings::coopEvents, 2, 2, makeNpc>(p, b);
}
bool applyCoopConv(ValueReader& p, BotSettings& b) {
    return applyTimed<CoopStepEntry, &StorySettings::coopSteps, 1, kAllFields, makeConversation>(p, b);
}
bool applyCoopOp(ValueReader& p, BotSettings& b) {
    return applyTimed<CoopStepEntry, &StorySettings::coopSteps, 1, kAllFields, makeStoryOp>(p, b);
}

// FILE@S: the file name keeps any '@' but the last.
bool applyCoopSaved(ValueReader& p, BotSettings& b) {
    const std::string value = p.nextArgument();
    Fields file;
    std::string_view seconds;
    if (!splitTimed(value, 1, 1, file, seconds)) return true;
    if (!p.int32(seconds, b.story.coopSavedAtSeconds)) return false;
    b.story.coopSavedFile = file[0];
    return true;
}

bool applyCoopSync(ValueReader& p, BotSettings& b) {
    CoopEventEntry entry;
    entry.type = CoopEventEntry::Type::Sync;
    if (!p.int32Value(entry.seconds)) return false;
    b.story.coopEvents.push_back(std::move(entry));
    return true;
}

}  // namespace kel
