#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <vector>

#include "chaos/recording_sink.h"
#include "core/bot_record.h"
#include "core/enet_sink.h"
#include "core/figures.h"
#include "core/run_context.h"
#include "fleet/network.h"
#include "fleet/settings.h"
#include "stats/shape_figures.h"

namespace kel {

// Whether the run's bots come and go as a shape says (personas of a plan,
// stages, arrivals, events); otherwise the run is plain: one persona and one
// stage, its bots made at the start, opened in order and kept to the end,
// named and placed as always.
bool runIsShaped(const Settings& settings);

// The slots of a run's pool, and how many of them have a socket: a shaped
// run's most bots at once (with a margin for goodbyes), a plain run's slice of
// the fleet, whose bots beyond withSockets are finished from the start. Says
// once on standard error when the file descriptors allow fewer.
struct PoolRoom {
    size_t slots = 0;
    size_t withSockets = 0;
};
PoolRoom reservePool(const Settings& settings);

// Shard k of n (from 1) runs the bots numbered k, k+n, k+2n, ... of `whole`:
// this many. The n shares add up to whole.
int64_t shardShare(int64_t whole, int32_t k, int32_t n);

// Shares bots out among weighted personas one at a time, each to the persona
// furthest below its share (the first on a tie): the first T bots split as
// evenly as T allows, and no bot changes persona as T moves.
class WeightedTurns {
public:
    explicit WeightedTurns(std::vector<double> weights);
    bool any() const { return total_ > 0; }
    // The persona of the next bot.
    size_t next();
    // Moves to `bots` shared bots, remembering the order so it can step back.
    void moveTo(int64_t bots);
    int64_t countOf(size_t persona) const { return counts_[persona]; }

private:
    std::vector<double> weights_;
    double total_ = 0;
    std::vector<int64_t> counts_;
    int64_t given_ = 0;
    std::vector<uint32_t> order_;  // moveTo's bots, in turn
};

// Starts and ends the bots of a run in a pool of slots: `slots` never grows
// past the most bots the shape holds at once (and a margin for those still
// saying goodbye), so churn reuses memory instead of adding to it. A plain
// run fills its slots at once and keeps each bot in its own to the end.
class Population {
public:
    Population(const Settings& settings, RunContext& run, FleetNetwork& network, std::vector<BotRecord>& slots,
               PoolRoom room, ShapeFigures& figures, uint64_t startMs);
    Population(const Population&) = delete;
    Population& operator=(const Population&) = delete;

    // Brings the run to what the shape says at `now`: bots start and leave,
    // events happen, stages close, and the slots of bots gone are freed.
    void step(uint64_t now);
    // The loop's tick, which stamps what a plain run's chaos bots send.
    void tick(uint64_t now) { tickMs_ = now; }
    // The slots from 0 whose bots have started: those that take turns.
    size_t started() const { return started_; }
    // Whether the run goes on with no bot active: a shape runs to its end, a
    // plain run while bots are still to start.
    bool waitsForBots() const { return !plain_ || started_ < withSockets_; }
    // When the loop ends: the stage under way and the events' recoveries.
    void finish(uint64_t now);

    // Changes asked for while the run goes on (the live dashboard), taken up
    // by the next step; each is an event of the run and a line of the log.
    // The closed model's target of shared bots (the whole fleet's), from now on:
    void setTarget(int64_t bots, uint64_t now);
    // The open model's arrivals a second, from now on:
    void setArrivalRate(double perSecond, uint64_t now);
    // Holds the closed model's target, or the open model's arrivals, where they are:
    void pauseArrivals(bool paused, uint64_t now);
    void fire(const ShapeEvent& event, uint64_t now);
    void note(const std::string& text, uint64_t now);
    bool openModel() const { return settings_.shape.arrivals.has_value(); }

private:
    enum class Role : uint8_t { Shared, Counted, Joined };
    struct Slot {
        uint64_t serial = 0;  // the bot's start order in this process, from 1
        uint32_t persona = 0;
        Role role = Role::Shared;
        bool inUse = false;
        bool freeing = false;  // said goodbye or ended; freed once the goodbye is out
    };
    struct BotRef {
        uint32_t slot;
        uint64_t serial;
    };
    struct Due {
        uint64_t ms;
        BotRef bot;
        bool operator>(const Due& o) const { return ms > o.ms; }
    };
    struct PersonaState {
        int64_t started = 0;  // bots this process started: the next is number shard + started * shards
        int64_t placed = 0;   // shared bots the stages placed, less those they let go
        int64_t arrived = 0;  // arrivals of the whole fleet
        std::vector<BotRef> placedBots;  // in start order: the last started leaves first
    };
    struct Recovery {  // the bots one drop_link event took out
        size_t event;
        uint64_t atMs;
        std::vector<BotRef> bots;
        std::vector<uint8_t> state;  // out, back (resumed or not), or its link ended
        bool done = false;
    };
    struct StageMark {
        std::string name;
        uint64_t endMs;
    };

    bool alive(const BotRef& ref) const;
    uint32_t addSlot();
    BotRecord& make(uint32_t index, size_t persona, int64_t number);
    void startInOrder(uint64_t now);
    std::optional<BotRef> start(size_t persona, Role role, uint64_t now, uint64_t leaveAtMs);
    void leave(const BotRef& ref, uint64_t now);
    void gone(uint32_t slot, uint64_t freeAtMs);
    void freeGone(uint64_t now);
    int64_t sharedTarget(uint64_t elapsed) const;
    void placeShared(uint64_t now, uint64_t elapsed);
    void arrive(uint64_t now, uint64_t elapsed);
    double arrivalsDue(uint64_t elapsed) const;
    double arrivalRate(uint64_t elapsed) const;
    void happen(const ShapeEvent& event, uint64_t now, uint64_t elapsed);
    std::vector<BotRef> candidates(const std::string& persona, bool inWorldOnly) const;
    int64_t howMany(const ShapeEvent& event, size_t of) const;
    void watchRecoveries(uint64_t now);
    void closeStage(uint64_t elapsed);
    uint64_t draw(uint64_t key, uint64_t minMs, uint64_t maxMs) const;

    const Settings& settings_;
    const bool plain_;
    RunContext& run_;
    FleetNetwork& network_;
    std::vector<BotRecord>& slots_;
    std::vector<Slot> meta_;
    std::vector<std::unique_ptr<EnetPeerSink>> sinks_;
    // A chaos bot's sink keeps its last messages for the chaos log: made for
    // a slot the first time a chaos persona's bot takes it, kept with it.
    std::vector<std::unique_ptr<RecordingSink>> recording_;
    // What stamps a chaos bot's messages: the pass the population last stepped
    // in for a shaped run, the loop's tick for a plain one.
    uint64_t passMs_ = 0, tickMs_ = 0;
    size_t capacity_;
    size_t withSockets_;
    size_t started_ = 0;
    ShapeFigures& figures_;
    uint64_t startMs_;
    int32_t shard_, shards_;
    std::vector<uint32_t> free_;
    std::vector<BotRef> goodbyes_;  // waiting out their goodbye before their slots are freed
    std::vector<uint64_t> goodbyeAtMs_;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> leaving_;  // sessions and stays that end
    std::vector<PersonaState> personas_;
    WeightedTurns placedTurns_, arrivalTurns_;
    uint64_t serials_ = 0;
    int64_t arrivals_ = 0;      // arrivals of the whole fleet so far
    int64_t sharedLive_ = 0;    // this process's shared bots not yet gone
    std::optional<int64_t> maxShared_;
    bool countedStarted_ = false;
    size_t nextEvent_ = 0;
    std::vector<Recovery> recoveries_;
    uint64_t nextRecoveryCheckMs_ = 0, nextScanMs_ = 0;
    std::vector<StageMark> stageMarks_;
    size_t stage_ = 0;
    uint64_t stageStartMs_ = 0;
    Figures atStageStart_;
    // The dashboard's changes: a target or a rate that replaces the shape's
    // from the moment it was set, when the arrivals due then stood at arrivalsBase_.
    std::optional<int64_t> target_;
    std::optional<double> rate_;
    uint64_t rateFromMs_ = 0;
    double arrivalsBase_ = 0;
    bool paused_ = false;
    std::optional<int64_t> targetBeforePause_;
    double rateBeforePause_ = 0;
};

}  // namespace kel
