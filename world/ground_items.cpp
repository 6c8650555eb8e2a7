/*
 * Plays a bot's dealings with items on the ground: it throws one, moves it aside and picks up
 * those announced to it. The state lies in bot.groundItems, where a due time of 0 means that
 * nothing is armed. armDrop sets the first timer, dropTick throws and registers the awaited
 * answer, and onDropResult settles that and arms moveTick. Separately, onGroundItemAdded queues
 * items for pickUpTick, and onTakeResult settles each request by item id.
 */
#include "world/ground_items.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/answers.h"
#include "platform/clock.h"
#include "protocol/messages/ground_items_messages.h"
#include "world/walking.h"

namespace kel {
namespace {

constexpr int64_t kDropDelayMs = 2000;
constexpr int64_t kFollowUpDelayMs = 1000;  // from a DropResult to the move, from an announcement to the pick-up
constexpr float kDropHeight = 100.0f;
constexpr float kMoveAside = 150.0f;
constexpr Vec3 kDropVelocity{100.0f, 0.0f, 200.0f};
constexpr Vec3 kMoveRotation{0.0f, 45.0f, 90.0f};

// These two casts match the arguments to the %.0f and %u of the log formats.
double d(float v) { return static_cast<double>(v); }
unsigned u(uint32_t v) { return static_cast<unsigned>(v); }

}  // namespace

// Without an item name no timer is set, and dropTick stays idle.
void armDrop(RunContext&, BotRecord& bot, uint64_t now) {
    if (!bot.settings->groundItems.dropItem.empty()) bot.groundItems.dropDueMs = dueTime(now, kDropDelayMs);
}

void dropTick(RunContext& run, BotRecord& bot, uint64_t now) {
    GroundItemsState& g = bot.groundItems;
    if (g.dropDueMs == 0 || now < g.dropDueMs) return;
    // Cleared before sending, so one arming gives one throw; a failed send is not tried again.
    g.dropDueMs = 0;
    const BotSettings& s = *bot.settings;
    const Vec3 at = circlePoint(bot.walk);
    const bool sent = bot.send(DropItem{.item = s.groundItems.dropItem,
                                               .amount = s.groundItems.dropAmount,
                                               .position = {at.x, at.y, at.z + kDropHeight},
                                               .velocity = kDropVelocity});
    // Only a throw that was really sent waits for an answer, but the log line is written either
    // way.
    if (sent) awaitAnswer(run, bot, Request::Drop, now);
    run.log.line("[%s] throws %s x%d\n", bot.name.c_str(), s.groundItems.dropItem.c_str(), s.groundItems.dropAmount);
}

void moveTick(RunContext&, BotRecord& bot, uint64_t now) {
    GroundItemsState& g = bot.groundItems;
    // The id stays set after the move and only the due time is cleared. A second DropResult before
    // the move falls due replaces the id, so only the newer item is moved.
    if (g.moveItemId == 0 || g.moveItemDueMs == 0 || now < g.moveItemDueMs) return;
    g.moveItemDueMs = 0;
    const Vec3 at = circlePoint(bot.walk);
    bot.send(MoveGroundItem{
        .itemId = g.moveItemId, .position = {at.x + kMoveAside, at.y, at.z}, .rotation = kMoveRotation});
}

// Every due entry goes out in this turn, in the order the items were announced.
// Each falls due the same delay after the turn that heard of it, so the list
// stands in due order and the due ones lead it.
void pickUpTick(RunContext& run, BotRecord& bot, uint64_t now) {
    std::vector<PendingPickUp>& list = bot.groundItems.pendingPickUps;
    // Finds the first entry that is not yet due. At 5000, entries due at 4800, 5000 and 5300 give
    // the third, and the two before it go out.
    const auto later = std::find_if(list.begin(), list.end(), [now](const PendingPickUp& e) { return now < e.dueMs; });
    // Also true for an empty list, where both are end().
    if (later == list.begin()) return;
    for (auto entry = list.begin(); entry != later; ++entry) {
        if (bot.send(PickUpItem{.itemId = entry->itemId})) {
            // The item id is the key that tells several open requests apart.
            awaitAnswer(run, bot, Request::Take, now, entry->itemId);
        }
        run.log.line("[%s] picks up ground item %u\n", bot.name.c_str(), u(entry->itemId));
    }
    // Entries leave the list whether or not their send succeeded. Erasing after the loop keeps its
    // iterators valid.
    list.erase(list.begin(), later);
}

void onGroundItemAdded(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now) {
    const auto m = readMessage<GroundItemAdded>(in);
    if (!in.ok()) return;
    const GroundItemRecord& item = m.item;
    const int droppedBy = item.droppedBy == GroundItemRecord::kNobody ? -1 : item.droppedBy;
    run.log.line("[%s] ground item %u: %s x%d at (%.0f, %.0f, %.0f) dropped by %d%s\n", bot.name.c_str(),
                 u(item.itemId), item.instance.c_str(), item.amount, d(item.position.x), d(item.position.y),
                 d(item.position.z), droppedBy, (m.flags & GroundItemAdded::kFlying) ? " - flying" : "");
    // The bot's own drops are picked up too; an item announced twice is asked for twice.
    std::vector<PendingPickUp>& list = bot.groundItems.pendingPickUps;
    // When the list is full, the item is still logged but not queued for pick-up.
    if (bot.settings->groundItems.takeItems && list.size() < GroundItemsState::kMaxPendingPickUps) {
        list.push_back({item.itemId, dueTime(now, kFollowUpDelayMs)});
    }
}

void onGroundItemMoved(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<GroundItemMoved>(in);
    if (!in.ok()) return;
    run.log.line("[%s] ground item %u: now at (%.0f, %.0f, %.0f) x%d\n", bot.name.c_str(), u(m.itemId),
                 d(m.position.x), d(m.position.y), d(m.position.z), m.amount);
}

void onGroundItemRemoved(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<GroundItemRemoved>(in);
    // The message changes no state here, so a quiet log can skip building the texts. A pick-up
    // already queued for the item stays queued.
    if (!in.ok() || run.log.quiet()) return;
    // Stands for every reason other than the two tested below.
    std::string how = "out of range";
    std::string who;
    if (m.reason == GroundItemRemoved::kTaken) {
        how = "taken by ";
        who = std::to_string(m.playerId);
    } else if (m.reason == GroundItemRemoved::kDestroyed) {
        how = "destroyed";
    }
    run.log.line("[%s] ground item %u gone: %s%s\n", bot.name.c_str(), u(m.itemId), how.c_str(), who.c_str());
}

// Any DropResult that names a ground item arms the move, the bot's own drop or not.
void onDropResult(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now) {
    const auto m = readMessage<DropResult>(in);
    if (!in.ok()) return;
    // A refusal is an answer too, so the request is settled before the item id is looked at.
    answered(run, bot, Request::Drop, now);
    const char* outcome = "";
    // An id of 0 means the throw left no item on the ground; a move armed earlier then stays as it
    // is.
    if (m.itemId != 0) {
        bot.groundItems.moveItemId = m.itemId;
        bot.groundItems.moveItemDueMs = dueTime(now, kFollowUpDelayMs);
    } else {
        outcome = m.refused ? " (refused - back to the inventory)" : " (removed by a script)";
    }
    run.log.line("[%s] drop %u -> ground item %u%s\n", bot.name.c_str(), u(m.dropNumber), u(m.itemId), outcome);
}

void onTakeResult(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now) {
    const auto m = readMessage<TakeResult>(in);
    if (!in.ok()) return;
    // Uses the same key as pickUpTick, and settles the request for a refused take as well.
    answeredKey(run, bot, Request::Take, m.itemId, now);
    run.log.line("[%s] take %u: %s\n", bot.name.c_str(), u(m.itemId),
                 m.result ? "ok" : "REFUSED (out of the inventory again)");
}

}  // namespace kel
