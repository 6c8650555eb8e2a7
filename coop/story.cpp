#include "coop/story.h"

#include <algorithm>
#include <string>

#include "core/answers.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "protocol/digest.h"
#include "protocol/messages/story_messages.h"

namespace kel {
namespace {

unsigned u(uint32_t v) { return static_cast<unsigned>(v); }

bool isDue(const BotRecord& bot, int32_t seconds, uint64_t now) {
    return now >= dueTime(bot.lobby.startMs, int64_t{seconds} * 1000);
}

// Sends a vote and waits for the party's verdict on it.
void sendVote(RunContext& run, BotRecord& bot, const CoopVote& vote, uint64_t now) {
    if (bot.send(vote)) awaitAnswer(run, bot, Request::Vote, now, voteAnswerKey(vote.kind, vote.key));
}

void sendTalkVote(RunContext& run, BotRecord& bot, const std::string& value, uint64_t now) {
    sendVote(run, bot, CoopVote{.kind = CoopVote::kTalkKind, .key = "talk", .value = value}, now);
}

void cutscene(RunContext& run, BotRecord& bot, uint64_t now) {
    const BotSettings& s = *bot.settings;
    if (s.story.coopReadyAtSeconds < 0 || bot.story.cutsceneHeldSent || !isDue(bot, s.story.coopReadyAtSeconds, now)) return;
    bot.story.cutsceneHeldSent = true;
    const CoopCutsceneHeld held;
    if (bot.send(held)) awaitAnswer(run, bot, Request::Cutscene, now, held.stage);
    run.log.line("[%s] coop: at the startup cutscene (held)\n", bot.name.c_str());
    if (s.story.coopTalk && !bot.story.talkSent) {
        bot.story.talkSent = true;
        sendTalkVote(run, bot, s.story.coopTalkText, now);
    }
}

// Each entry of a script once, when it falls due, in the script's order.
template <class Entry, class Act>
void runDue(const std::vector<Entry>& entries, std::vector<bool>& done, const BotRecord& bot, uint64_t now, Act act) {
    for (size_t i = 0; i < std::min(entries.size(), done.size()); ++i) {
        if (done[i] || !isDue(bot, entries[i].seconds, now)) continue;
        done[i] = true;
        act(entries[i]);
    }
}

void vote(RunContext& run, BotRecord& bot, const CoopVoteEntry& e, uint64_t now) {
    sendVote(run, bot,
             CoopVote{.kind = e.kind,
                      .key = replaceMarker(e.key, bot.story.conversationKey),
                      .value = e.value == "-" ? std::string() : e.value},
             now);
    run.log.line("[%s] coop: votes kind %u '%s' -> '%s'\n", bot.name.c_str(), u(e.kind), e.key.c_str(),
                 e.value.c_str());
}

void saved(RunContext& run, BotRecord& bot, uint64_t now) {
    const BotSettings& s = *bot.settings;
    if (s.story.coopSavedAtSeconds < 0 || bot.story.savedSent || !isDue(bot, s.story.coopSavedAtSeconds, now)) return;
    bot.story.savedSent = true;
    bot.send(CoopSaved{s.story.coopSavedTag});
    run.log.line("[%s] coop: saved (%s, tag %s)\n", bot.name.c_str(), s.story.coopSavedFile.c_str(),
                 s.story.coopSavedTag.substr(0, 12).c_str());
}

uint8_t conversationAction(const std::string& kind) {
    if (kind == "start") return CoopConversation::kStart;
    if (kind == "menu") return CoopConversation::kMenu;
    if (kind == "acting") return CoopConversation::kActing;
    return CoopConversation::kOther;
}

void storyEntry(RunContext& run, BotRecord& bot, const CoopStepEntry& e, uint64_t now) {
    if (e.kind == "op") {
        bot.send(CoopStoryOp{.opCode = e.opCode, .argA = e.opArgA, .argB = e.opArgB});
        run.log.line("[%s] coop: story op %u '%s' '%s'\n", bot.name.c_str(), u(e.opCode), e.opArgA.c_str(),
                     e.opArgB.c_str());
        return;
    }
    const std::string& key = bot.story.conversationKey;
    const uint8_t action = conversationAction(e.kind);
    const std::string menuText =
        action == CoopConversation::kMenu ? key + (e.sub ? "|s" : "|m") + std::to_string(e.choiceIndex) : "";
    bot.send(CoopConversation{.action = action,
                                     .target = e.target,
                                     .key = key,
                                     .menuText = menuText,
                                     .sub = e.sub ? uint8_t{1} : uint8_t{0},
                                     .choiceIndex = static_cast<uint16_t>(e.choiceIndex),
                                     .choiceText = e.choiceText});
    if (action == CoopConversation::kMenu && !key.empty()) sendTalkVote(run, bot, key, now);
    run.log.line("[%s] coop: conv %s %s\n", bot.name.c_str(), e.kind.c_str(), (e.target + menuText).c_str());
}

void worldAction(RunContext& run, BotRecord& bot, const CoopEventEntry& e) {
    switch (e.type) {
        case CoopEventEntry::Type::Event:
            bot.send(CoopEvent{.kind = e.kind, .name = e.name});
            run.log.line("[%s] coop: event kind %u '%s'\n", bot.name.c_str(), u(e.kind), e.name.c_str());
            break;
        case CoopEventEntry::Type::Npc: {
            const NpcStateEntry state{.name = e.name,
                                      .position = {e.distance, e.distance, 0},
                                      .hp = e.dead ? 0.0f : 100.0f,
                                      .alive = e.dead ? uint8_t{0} : uint8_t{1}};
            bot.send(CoopNpcState{.entry = state, .distance = e.distance});
            run.log.line("[%s] coop: npc state '%s' from %.0f cm\n", bot.name.c_str(), e.name.c_str(),
                         static_cast<double>(e.distance));
            break;
        }
        case CoopEventEntry::Type::Sync:
            bot.send(CoopSync{bot.story.lastCoopEvent});
            run.log.line("[%s] coop: sync after #%u\n", bot.name.c_str(), u(bot.story.lastCoopEvent));
            break;
    }
}

}  // namespace

void startStoryTimeline(RunContext&, BotRecord& bot) {
    const BotSettings& s = *bot.settings;
    bot.story.votesDone.assign(s.story.coopVotes.size(), false);
    bot.story.storyStepsDone.assign(s.story.coopSteps.size(), false);
    bot.story.eventsDone.assign(s.story.coopEvents.size(), false);
}

void storyStep(RunContext& run, BotRecord& bot, uint64_t now) {
    const BotSettings& s = *bot.settings;
    StoryState& story = bot.story;
    cutscene(run, bot, now);
    runDue(s.story.coopVotes, story.votesDone, bot, now, [&](const CoopVoteEntry& e) { vote(run, bot, e, now); });
    saved(run, bot, now);
    runDue(s.story.coopSteps, story.storyStepsDone, bot, now, [&](const CoopStepEntry& e) { storyEntry(run, bot, e, now); });
    runDue(s.story.coopEvents, story.eventsDone, bot, now, [&](const CoopEventEntry& e) { worldAction(run, bot, e); });
}

bool readCoopSaved(BotSettings& s, std::string& why) {
    if (s.story.coopSavedAtSeconds < 0) return true;
    std::string content;
    if (!readRegularFile(s.story.coopSavedFile, UINTMAX_MAX, content, why)) return false;
    const Digest digest = blake2b256(content.data(), content.size());
    s.story.coopSavedTag = toHex(digest.data(), digest.size());
    return true;
}

uint32_t voteAnswerKey(uint8_t kind, std::string_view key) {
    // FNV-1a over the kind and the key: two votes of a party that collide
    // would only settle each other's times.
    uint32_t h = 2166136261u;
    const auto mixIn = [&h](uint8_t byte) { h = (h ^ byte) * 16777619u; };
    mixIn(kind);
    for (const char c : key) mixIn(static_cast<uint8_t>(c));
    return h;
}

}  // namespace kel
