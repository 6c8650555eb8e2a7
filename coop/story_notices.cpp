/*
 * Takes in the server's co-op notices: each handler reads its message and then writes it to the
 * log. CoopGo and CoopVoteDone also settle a request waiting in bot.answers, which adds its answer
 * time to the run's figures. Events and conversations leave a value in bot.story. These effects
 * come before the log call, so they do not depend on whether the log is quiet.
 */
#include "coop/story_notices.h"

#include <cstdio>
#include <string>

#include "coop/story.h"
#include "coop/story_notices_messages.h"
#include "core/answers.h"

namespace kel {
namespace {

// %u expects an unsigned int, while the 8-bit and 16-bit fields would be passed as int without
// this.
unsigned u(uint32_t v) { return static_cast<unsigned>(v); }
double d(float v) { return static_cast<double>(v); }

// An unknown state, such as the 0 of a notice cut before its first byte, gives "?". The words are
// literals, so the pointer stays valid.
const char* stateWord(uint8_t state) {
    switch (state) {
        case CoopConversationNotice::kStarted:
            return "STARTED";
        case CoopConversationNotice::kJoined:
            return "JOINED";
        case CoopConversationNotice::kWaiting:
            return "WAIT";
    }
    return "?";
}

// " (x y z hp h alive|DEAD)", cut to 95 characters: huge floats print long.
std::string npcStateText(const NpcStateEntry& e) {
    char text[96];
    // Position 100, 200, 300 with hp 50 gives " (100 200 300 hp 50 alive)". The largest float
    // prints 39 digits, so three of them alone would overrun the buffer; snprintf stops in time
    // and still ends the text.
    std::snprintf(text, sizeof text, " (%.0f %.0f %.0f hp %.0f %s)", d(e.position.x), d(e.position.y),
                  d(e.position.z), d(e.hp), e.alive ? "alive" : "DEAD");
    return text;
}

}  // namespace

// A notice cut short is still logged, with zeros and empty texts for what is missing.

void onCoopWait(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<CoopWait>(in);
    run.log.line("[%s] coop wait: stage %u, %u/%u at the stage\n", bot.name.c_str(), u(m.stage), u(m.atStage),
                 u(m.total));
}

void onCoopGo(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now) {
    const auto m = readMessage<CoopGo>(in);
    // The stage is the key the request was queued with. When none with this stage waits, no answer
    // time is counted.
    answeredKey(run, bot, Request::Cutscene, m.stage, now);
    run.log.line("[%s] coop GO: stage %u%s\n", bot.name.c_str(), u(m.stage),
                 (m.flags & CoopGo::kLateFlag) ? " (late - cutscene skipped)" : "");
}

void onCoopVotes(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<CoopVotes>(in);
    // Nothing of this notice is kept, so a quiet log saves building the list of votes.
    if (run.log.quiet()) return;
    std::string votes;
    // Player 3 choosing "yes" and player 5 choosing "no" give " 3=yes 5=no".
    for (const VoteEntry& e : m.entries) votes += " " + std::to_string(e.playerId) + "=" + e.choice;
    // The count is the announced one, so it can exceed the votes listed when the notice was cut
    // short.
    run.log.line("[%s] coop votes kind %u '%s': %u/%u%s\n", bot.name.c_str(), u(m.kind), m.key.c_str(), u(m.count),
                 u(m.total), votes.c_str());
}

void onCoopVoteDone(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now) {
    const auto m = readMessage<CoopVoteDone>(in);
    // The request must have been queued under the same voteAnswerKey() of kind and key, or it
    // stays waiting.
    answeredKey(run, bot, Request::Vote, voteAnswerKey(m.kind, m.key), now);
    run.log.line("[%s] coop VOTE DONE kind %u '%s' -> '%s'\n", bot.name.c_str(), u(m.kind), m.key.c_str(),
                 m.result.c_str());
}

void onCoopHover(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<CoopHover>(in);
    run.log.line("[%s] coop hover of %u: '%s'\n", bot.name.c_str(), u(m.playerId), m.label.c_str());
}

void onCoopEventNotice(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<CoopEventNotice>(in);
    // The number only rises: with 7 kept, a notice numbered 5 leaves 7 and one numbered 9 makes it
    // 9. A notice too short to hold a number reads as 0 and changes nothing.
    if (m.number > bot.story.lastCoopEvent) bot.story.lastCoopEvent = m.number;
    run.log.line("[%s] coop EVENT #%u kind %u (vote %u) '%s' '%s' at %.0f %.0f %.0f from %u\n", bot.name.c_str(),
                 u(m.number), u(m.kind), u(m.vote), m.key.c_str(), m.label.c_str(), d(m.position.x), d(m.position.y),
                 d(m.position.z), u(m.from));
}

void onCoopNpcStates(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<CoopNpcStates>(in);
    if (run.log.quiet()) return;
    std::string states;
    for (const NpcStateEntry& e : m.entries) states += " " + e.name + npcStateText(e);
    run.log.line("[%s] coop NPC STATES %u:%s\n", bot.name.c_str(), u(m.count), states.c_str());
}

void onCoopConversationNotice(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<CoopConversationNotice>(in);
    // Replaced whatever the state, so a notice with an empty key clears the former one.
    bot.story.conversationKey = m.key;
    run.log.line("[%s] coop CONV %s '%s' key '%s' menu '%s' next %u starter %u\n", bot.name.c_str(),
                 stateWord(m.state), m.title.c_str(), m.key.c_str(), m.menu.c_str(), u(m.next), u(m.starter));
}

}  // namespace kel
