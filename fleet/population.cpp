#include "fleet/population.h"

#include <enet/enet.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/link.h"
#include "platform/clock.h"
#include "platform/fd_limit.h"
#include "platform/format.h"
#include "world/handshake.h"

namespace kel {
namespace {

// What a bot's goodbye gets before its host goes, as at the run's end.
constexpr uint64_t kGoodbyeMs = 200;
// How often bots that the server ended are looked for, and drop_link's
// dropped bots counted back.
constexpr uint64_t kScanEveryMs = 1000;
constexpr uint64_t kRecoveryCheckMs = 100;
// Where each bot of a drop_link stands; one that the run's own shape let go
// while it was out (kLeft) is neither back nor a failed resume.
constexpr uint8_t kOut = 0, kResumed = 1, kBackElsewhere = 2, kEnded = 3, kLeft = 4;
// With --web, the pool has room for this many times the run's bots, and at least this many more.
constexpr uint64_t kWebRoomFactor = 4, kWebRoomAtLeast = 256;

// A number drawn from a key alone: every process, and every shard, draws the
// same for the same bot.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::vector<double> sharedWeights(const std::vector<Persona>& personas) {
    std::vector<double> weights;
    for (const Persona& p : personas) weights.push_back(p.count ? 0.0 : p.weight);
    return weights;
}

std::string eventText(const ShapeEvent& e, int64_t bots) {
    const char* kind = e.kind == ShapeEvent::Kind::DropLink ? "drop_link" : e.kind == ShapeEvent::Kind::Join ? "join" : "leave";
    const std::string amount = e.count > 0 ? std::to_string(e.count) : format("%g%%", e.share * 100.0);
    const std::string whose = e.persona.empty() ? "" : " " + e.persona;
    return format("%s %s%s: %lld bots", kind, amount.c_str(), whose.c_str(), static_cast<long long>(bots));
}

// Reserves file descriptors for `wanted` sockets and returns how many there
// are; when fewer than `needed`, says so once with warn(limit, available).
template <class Warn>
size_t reserveSockets(uint64_t wanted, uint64_t needed, Warn warn) {
    uint64_t limit = 0;
    const uint64_t available = reserveFileDescriptors(wanted, limit);
    if (available < needed) warn(static_cast<unsigned long long>(limit), static_cast<unsigned long long>(available));
    return static_cast<size_t>(available);
}

// How many of this process's bots can have a socket; says once when that is
// not all of them, naming the others by their numbers in the whole fleet.
size_t socketsForBots(const FleetSlice& slice) {
    const auto wanted = static_cast<unsigned long long>(slice.count);
    return reserveSockets(wanted, wanted, [&](unsigned long long limit, unsigned long long available) {
        std::fprintf(stderr,
                     "kel_bot: %llu bots need %llu sockets but only %llu file descriptors are allowed (ulimit -n); "
                     "bots %llu to %llu cannot connect\n",
                     wanted, wanted, limit, static_cast<unsigned long long>(slice.first) + available + 1,
                     static_cast<unsigned long long>(slice.first) + wanted);
    });
}

// The slots a shaped run needs: its most bots at once in this shard (with a
// rounding for each persona and event when the run is cut into shards) and a
// margin for bots still saying goodbye; says once when the file descriptors
// allow fewer.
size_t slotsForShape(const Settings& s) {
    const uint64_t rounding = s.shardCount > 1 ? 2 * (s.personas.size() + s.shape.events.size()) : 0;
    const auto most = static_cast<uint64_t>(shardShare(s.botCount, s.shardIndex, s.shardCount)) + rounding;
    // The dashboard may ask for more bots than the run starts with.
    const uint64_t room = s.reports.webAddress.empty() ? most : std::max(most * kWebRoomFactor, most + kWebRoomAtLeast);
    return reserveSockets(room + room / 8 + 8, most, [&](unsigned long long limit, unsigned long long available) {
        std::fprintf(stderr,
                     "kel_bot: the run's up to %llu bots at once need as many sockets but only %llu file descriptors "
                     "are allowed (ulimit -n); bots beyond %llu wait for a free one\n",
                     static_cast<unsigned long long>(most), limit, available);
    });
}

}  // namespace

PoolRoom reservePool(const Settings& settings) {
    if (runIsShaped(settings)) {
        const size_t slots = slotsForShape(settings);
        return {slots, slots};
    }
    return {settings.slice().count, socketsForBots(settings.slice())};
}

bool runIsShaped(const Settings& s) {
    // The dashboard's controls start and end bots as a shape does.
    return !s.planPath.empty() || !s.reports.webAddress.empty() || s.shape.shaped() || !s.shape.events.empty() || s.personas.size() > 1 ||
           (!s.personas.empty() && s.personas.front().count);
}

int64_t shardShare(int64_t whole, int32_t k, int32_t n) { return whole >= k ? (whole - k) / n + 1 : 0; }

WeightedTurns::WeightedTurns(std::vector<double> weights) : weights_(std::move(weights)), counts_(weights_.size(), 0) {
    for (double w : weights_) total_ += w;
}

size_t WeightedTurns::next() {
    size_t best = 0;
    double bestLag = -1e300;
    const double n = static_cast<double>(given_ + 1);
    for (size_t p = 0; p < weights_.size(); ++p) {
        if (weights_[p] <= 0) continue;
        const double lag = weights_[p] * n / total_ - static_cast<double>(counts_[p]);
        if (lag > bestLag) {
            bestLag = lag;
            best = p;
        }
    }
    ++counts_[best];
    ++given_;
    return best;
}

void WeightedTurns::moveTo(int64_t bots) {
    while (given_ < bots) order_.push_back(static_cast<uint32_t>(next()));
    while (given_ > bots && !order_.empty()) {
        --counts_[order_.back()];
        order_.pop_back();
        --given_;
    }
}

Population::Population(const Settings& settings, RunContext& run, FleetNetwork& network, std::vector<BotRecord>& slots,
                       PoolRoom room, ShapeFigures& figures, uint64_t startMs)
    : settings_(settings),
      plain_(!runIsShaped(settings)),
      run_(run),
      network_(network),
      slots_(slots),
      capacity_(room.slots),
      withSockets_(room.withSockets),
      figures_(figures),
      startMs_(startMs),
      shard_(settings.shardIndex),
      shards_(settings.shardCount),
      personas_(settings.personas.size()),
      placedTurns_(sharedWeights(settings.personas)),
      arrivalTurns_(sharedWeights(settings.personas)),
      stageStartMs_(0),
      atStageStart_(run.figures) {
    // Sized once: every sink refers to its slot, which never moves.
    slots_.reserve(capacity_);
    meta_.reserve(capacity_);
    sinks_.reserve(capacity_);
    recording_.reserve(capacity_);
    const LoadShape& shape = settings.shape;
    if (shape.arrivals && shape.arrivals->max) maxShared_ = shardShare(static_cast<int64_t>(*shape.arrivals->max), shard_, shards_);
    uint64_t at = 0;
    for (size_t i = 0; i < shape.stages.size(); ++i) {
        at += shape.stages[i].overMs;
        stageMarks_.push_back({"stage " + std::to_string(i + 1), at});
    }
    if (shape.arrivals) {
        for (size_t i = 0; i < shape.arrivals->stages.size(); ++i) {
            at += shape.arrivals->stages[i].overMs;
            stageMarks_.push_back({"arrival stage " + std::to_string(i + 1), at});
        }
        if (at < shape.endMs) stageMarks_.push_back({stageMarks_.empty() ? "arrivals" : "after the stages", shape.endMs});
    }
    if (!plain_) return;
    // Names and circles follow the index in the whole fleet, so that the
    // shards of a fleet make exactly the bots one process would.
    const size_t first = settings.slice().first;
    for (size_t local = 0; local < capacity_; ++local) {
        const uint32_t index = addSlot();
        make(index, 0, static_cast<int64_t>(first + local + 1));
        meta_[index] = {++serials_, 0, Role::Counted, true, false};
        // The bots left without a socket were named in one line already.
        if (local >= withSockets_) setPhase(run_, slots_[index], LinkPhase::Finished, nowMs());
    }
    // The stagger counts from when the bots are made.
    startMs_ = nowMs();
    startInOrder(startMs_);
}

bool Population::alive(const BotRef& ref) const {
    const Slot& m = meta_[ref.slot];
    return m.inUse && m.serial == ref.serial && !m.freeing && !slots_[ref.slot].finished();
}

uint32_t Population::addSlot() {
    const auto index = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
    meta_.emplace_back();
    sinks_.push_back(std::make_unique<EnetPeerSink>(slots_.back(), run_.figures));
    recording_.emplace_back();
    return index;
}

// The bot of a persona's number, made in its slot; its link is not open yet.
BotRecord& Population::make(uint32_t index, size_t persona, int64_t number) {
    const Persona& p = settings_.personas[persona];
    // A plain run's bots have the command line's settings, with what the run
    // prepared there (a replay).
    const BotSettings& own = plain_ ? settings_.bot : p.bot;
    BotRecord& bot = slots_[index];
    bot = BotRecord{};
    bot.slot = index;
    bot.sink = sinks_[index].get();
    if (own.chaos.chaosRate > 0.0f) {
        std::unique_ptr<RecordingSink>& recording = recording_[index];
        if (!recording) recording = std::make_unique<RecordingSink>(*sinks_[index], bot, plain_ ? tickMs_ : passMs_);
        bot.sink = recording.get();
    }
    // A plain run's one bot has the name alone.
    bot.name = plain_ && settings_.botCount == 1 ? p.name : p.name + std::to_string(number);
    bot.settings = &own;
    // A persona's bots walk the circles its numbers give, in every shard alike.
    const float fi = static_cast<float>(number - 1);
    bot.walk.centerX = own.walk.originX + fi * 50.0f;
    bot.walk.centerY = own.walk.originY;
    bot.walk.centerZ = own.walk.originZ;
    bot.walk.radius = own.walk.radius;
    bot.walk.angle = fi * 0.7f;
    // A persona's bot number picks its share of --net-mix, in every shard
    // alike; a plain run's bot, its index in the fleet.
    const auto number64 = static_cast<uint64_t>(number);
    network_.give(bot, index, plain_ ? number64 - 1 : (static_cast<uint64_t>(persona) << 32) | number64);
    return bot;
}

// A plain run's one stage: its bots open in index order, all at once or
// --spawn-rate a second.
void Population::startInOrder(uint64_t now) {
    const auto rate = static_cast<double>(settings_.spawnRate);
    while (started_ < withSockets_ &&
           (rate <= 0.0 || now >= startMs_ + static_cast<uint64_t>(static_cast<double>(started_) * 1000.0 / rate))) {
        openLink(run_, slots_[started_++], now);
    }
}

std::optional<Population::BotRef> Population::start(size_t persona, Role role, uint64_t now, uint64_t leaveAtMs) {
    uint32_t index = 0;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else if (slots_.size() < capacity_) {
        index = addSlot();
        started_ = slots_.size();
    } else {
        return std::nullopt;
    }
    const int64_t number = shard_ + personas_[persona].started++ * shards_;
    BotRecord& bot = make(index, persona, number);
    meta_[index] = {++serials_, static_cast<uint32_t>(persona), role, true, false};
    const BotRef ref{index, serials_};
    if (role == Role::Shared) ++sharedLive_;
    if (leaveAtMs != 0) leaving_.push({leaveAtMs, ref});
    openLink(run_, bot, now);
    return ref;
}

void Population::leave(const BotRef& ref, uint64_t now) {
    if (!alive(ref)) return;
    BotRecord& bot = slots_[ref.slot];
    for (Recovery& r : recoveries_) {
        if (r.done) continue;
        for (size_t i = 0; i < r.bots.size(); ++i) {
            if (r.state[i] == kOut && r.bots[i].slot == ref.slot && r.bots[i].serial == ref.serial) r.state[i] = kLeft;
        }
    }
    run_.log.line("[%s] says goodbye and leaves\n", bot.name.c_str());
    leaveRun(run_, bot, now);
    gone(ref.slot, now + kGoodbyeMs);
}

void Population::gone(uint32_t slot, uint64_t freeAtMs) {
    Slot& m = meta_[slot];
    m.freeing = true;
    if (m.role == Role::Shared) --sharedLive_;
    goodbyes_.push_back({slot, m.serial});
    goodbyeAtMs_.push_back(freeAtMs);
}

// Bots that left wait out their goodbye; bots the server ended are found
// once a second and go at once.
void Population::freeGone(uint64_t now) {
    if (now >= nextScanMs_) {
        nextScanMs_ = now + kScanEveryMs;
        for (uint32_t i = 0; i < meta_.size(); ++i) {
            if (meta_[i].inUse && !meta_[i].freeing && slots_[i].finished()) gone(i, now);
        }
    }
    size_t kept = 0;
    for (size_t g = 0; g < goodbyes_.size(); ++g) {
        if (now < goodbyeAtMs_[g]) {
            goodbyes_[kept] = goodbyes_[g];
            goodbyeAtMs_[kept++] = goodbyeAtMs_[g];
            continue;
        }
        const uint32_t i = goodbyes_[g].slot;
        // Off the socket layer before its socket closes, whose number a new bot may get.
        closeHost(run_, slots_[i]);
        meta_[i].inUse = false;
        free_.push_back(i);
    }
    goodbyes_.resize(kept);
    goodbyeAtMs_.resize(kept);
}

int64_t Population::sharedTarget(uint64_t elapsed) const {
    if (target_) return *target_;
    const LoadShape& shape = settings_.shape;
    if (shape.stages.empty()) {
        // No stages: the steady bots, at once or --spawn-rate a second.
        if (settings_.spawnRate <= 0) return shape.steadyBots;
        const auto opened = static_cast<int64_t>(static_cast<double>(elapsed) * settings_.spawnRate / 1000.0) + 1;
        return std::min(shape.steadyBots, opened);
    }
    int64_t from = 0;
    uint64_t begin = 0;
    for (const Stage& stage : shape.stages) {
        if (elapsed < begin + stage.overMs) {
            const double part = static_cast<double>(elapsed - begin) / static_cast<double>(stage.overMs);
            return from + std::llround(static_cast<double>(stage.target - from) * part);
        }
        begin += stage.overMs;
        from = stage.target;
    }
    return from;
}

// The closed model (and a run without a shape): each persona's share of the
// target, this process's share of that; the last started leaves first.
void Population::placeShared(uint64_t now, uint64_t elapsed) {
    if (!placedTurns_.any()) return;
    placedTurns_.moveTo(sharedTarget(elapsed));
    for (size_t p = 0; p < personas_.size(); ++p) {
        PersonaState& state = personas_[p];
        const int64_t want = shardShare(placedTurns_.countOf(p), shard_, shards_);
        while (state.placed < want) {
            const std::optional<BotRef> bot = start(p, Role::Shared, now, 0);
            if (!bot) return;  // every slot is taken: the next pass tries again
            state.placedBots.push_back(*bot);
            ++state.placed;
        }
        while (state.placed > want) {
            --state.placed;
            // Bots gone by themselves or by an event are not made to leave again.
            while (!state.placedBots.empty() && !alive(state.placedBots.back())) state.placedBots.pop_back();
            if (state.placedBots.empty()) continue;
            leave(state.placedBots.back(), now);
            state.placedBots.pop_back();
        }
    }
}

// The open model: the fleet's arrivals in turn, each persona's k-th arrival
// to shard ((k - 1) mod N) + 1, for a session drawn from the range.
void Population::arrive(uint64_t now, uint64_t elapsed) {
    if (!arrivalTurns_.any()) return;
    const Arrivals& a = *settings_.shape.arrivals;
    const auto due = static_cast<int64_t>(std::floor(arrivalsDue(elapsed)));
    while (arrivals_ < due) {
        ++arrivals_;
        const size_t p = arrivalTurns_.next();
        const int64_t k = ++personas_[p].arrived;
        if ((k - 1) % shards_ != shard_ - 1) continue;
        const uint64_t session = a.sessionMaxMs == 0 ? 0 : draw((static_cast<uint64_t>(p) << 40) ^ static_cast<uint64_t>(k),
                                                                 a.sessionMinMs, a.sessionMaxMs);
        if ((maxShared_ && sharedLive_ >= *maxShared_) ||
            !start(p, Role::Shared, now, session == 0 ? 0 : dueTime(now, static_cast<int64_t>(session)))) {
            ++run_.figures.droppedArrivals;
        }
    }
}

double Population::arrivalsDue(uint64_t elapsed) const {
    if (!rate_) return settings_.shape.arrivals->arrivedBy(elapsed);
    return arrivalsBase_ + *rate_ * static_cast<double>(elapsed - rateFromMs_) / 1000.0;
}

double Population::arrivalRate(uint64_t elapsed) const {
    return rate_ ? *rate_ : arrivalsDue(elapsed + 1000) - arrivalsDue(elapsed);
}

void Population::note(const std::string& text, uint64_t now) {
    const uint64_t elapsed = now - startMs_;
    run_.log.line("[dashboard] %s at %.1f s\n", text.c_str(), static_cast<double>(elapsed) / 1000.0);
    figures_.events.push_back({elapsed, "dashboard: " + text});
}

void Population::setTarget(int64_t bots, uint64_t now) {
    if (openModel()) {
        note("target refused: the run's bots arrive at a rate", now);
        return;
    }
    // This process holds its share of the target in its slots, beside the
    // personas with a count of their own.
    int64_t counted = 0;
    for (const Persona& p : settings_.personas) counted += p.count.value_or(0);
    const auto most = std::max<int64_t>(0, static_cast<int64_t>(capacity_) * shards_ - counted);
    target_ = std::min(bots, most);
    paused_ = false;
    note(target_ == bots ? format("target %lld bots", static_cast<long long>(bots))
                         : format("target %lld bots, the most this run has room for (asked %lld)",
                                  static_cast<long long>(*target_), static_cast<long long>(bots)),
         now);
}

void Population::setArrivalRate(double perSecond, uint64_t now) {
    if (!openModel()) {
        note("arrival rate refused: the run has no arrivals", now);
        return;
    }
    const uint64_t elapsed = now - startMs_;
    arrivalsBase_ = arrivalsDue(elapsed);
    rateFromMs_ = elapsed;
    rate_ = perSecond;
    paused_ = false;
    note(format("arrival rate %g/s", perSecond), now);
}

void Population::pauseArrivals(bool paused, uint64_t now) {
    if (paused == paused_) return;
    const uint64_t elapsed = now - startMs_;
    if (openModel()) {
        const double before = arrivalRate(elapsed);
        arrivalsBase_ = arrivalsDue(elapsed);
        rateFromMs_ = elapsed;
        rate_ = paused ? 0.0 : rateBeforePause_;
        rateBeforePause_ = before;
    } else if (paused) {
        targetBeforePause_ = target_;
        target_ = sharedTarget(elapsed);
    } else {
        target_ = targetBeforePause_;
    }
    paused_ = paused;
    note(paused ? "pause arrivals" : "resume arrivals", now);
}

void Population::fire(const ShapeEvent& event, uint64_t now) {
    const uint64_t elapsed = now - startMs_;
    happen(event, now, elapsed);
    EventFigures& shown = figures_.events.back();
    run_.log.line("[dashboard] %s at %.1f s\n", shown.text.c_str(), static_cast<double>(elapsed) / 1000.0);
    shown.text = "dashboard: " + shown.text;
}

uint64_t Population::draw(uint64_t key, uint64_t minMs, uint64_t maxMs) const {
    if (maxMs <= minMs) return minMs;
    return minMs + mix(key) % (maxMs - minMs + 1);
}

std::vector<Population::BotRef> Population::candidates(const std::string& persona, bool inWorldOnly) const {
    std::vector<BotRef> bots;
    for (uint32_t i = 0; i < meta_.size(); ++i) {
        const BotRef ref{i, meta_[i].serial};
        if (!alive(ref) || (inWorldOnly && !slots_[i].inWorld())) continue;
        if (!persona.empty() && settings_.personas[meta_[i].persona].name != persona) continue;
        bots.push_back(ref);
    }
    std::sort(bots.begin(), bots.end(), [](const BotRef& a, const BotRef& b) { return a.serial < b.serial; });
    return bots;
}

int64_t Population::howMany(const ShapeEvent& e, size_t of) const {
    const int64_t n = e.count > 0 ? shardShare(e.count, shard_, shards_)
                                  : std::llround(e.share * static_cast<double>(of));
    return std::min<int64_t>(n, static_cast<int64_t>(of));
}

void Population::happen(const ShapeEvent& e, uint64_t now, uint64_t elapsed) {
    EventFigures shown{elapsed};
    switch (e.kind) {
        case ShapeEvent::Kind::DropLink: {
            const std::vector<BotRef> bots = candidates(e.persona, true);
            const int64_t n = howMany(e, bots.size());
            Recovery recovery{figures_.events.size(), now, {}, {}};
            for (int64_t i = 0; i < n; ++i) {
                const BotRef& ref = bots[static_cast<size_t>(i)];
                const uint64_t back = draw(ref.serial ^ (e.atMs << 20), e.backMinMs, e.backMaxMs);
                dropLinkFor(run_, slots_[ref.slot], back, now);
                recovery.bots.push_back(ref);
            }
            recovery.state.assign(recovery.bots.size(), 0);
            shown.text = eventText(e, n);
            shown.dropLink = true;
            shown.dropped = static_cast<uint64_t>(n);
            recoveries_.push_back(std::move(recovery));
            break;
        }
        case ShapeEvent::Kind::Join: {
            size_t persona = 0;
            for (size_t p = 0; p < settings_.personas.size(); ++p) {
                if (settings_.personas[p].name == e.persona) persona = p;
            }
            const int64_t n = shardShare(e.count, shard_, shards_);
            int64_t started = 0;
            for (int64_t i = 0; i < n; ++i) {
                if (start(persona, Role::Joined, now, e.stayMs == 0 ? 0 : dueTime(now, static_cast<int64_t>(e.stayMs)))) {
                    ++started;
                }
            }
            shown.text = eventText(e, started);
            break;
        }
        case ShapeEvent::Kind::Leave: {
            std::vector<BotRef> bots = candidates(e.persona, false);
            const int64_t n = howMany(e, bots.size());
            std::reverse(bots.begin(), bots.end());
            for (int64_t i = 0; i < n; ++i) leave(bots[static_cast<size_t>(i)], now);
            shown.text = eventText(e, n);
            break;
        }
    }
    figures_.events.push_back(shown);
}

// After a drop_link: how long until 95% of the dropped bots were back in the
// world, and which came back without their old slot.
void Population::watchRecoveries(uint64_t now) {
    if (now < nextRecoveryCheckMs_) return;
    nextRecoveryCheckMs_ = now + kRecoveryCheckMs;
    for (Recovery& r : recoveries_) {
        if (r.done) continue;
        size_t back = 0, failed = 0, out = 0, left = 0;
        for (size_t i = 0; i < r.bots.size(); ++i) {
            uint8_t& state = r.state[i];
            if (state == kOut) {
                const BotRef& ref = r.bots[i];
                const Slot& m = meta_[ref.slot];
                const BotRecord& bot = slots_[ref.slot];
                if (!m.inUse || m.serial != ref.serial || bot.finished()) {
                    state = kEnded;
                } else if (bot.inWorld()) {
                    state = bot.reconnect.resumed ? kResumed : kBackElsewhere;
                }
            }
            back += state == kResumed || state == kBackElsewhere;
            failed += state == kBackElsewhere || state == kEnded;
            out += state == kOut;
            left += state == kLeft;
        }
        EventFigures& shown = figures_.events[r.event];
        shown.failedResumes = failed;
        shown.leftWhileOut = left;
        const size_t stayed = r.bots.size() - left;
        if (!shown.back95Ms && stayed > 0 && static_cast<double>(back) >= 0.95 * static_cast<double>(stayed)) {
            shown.back95Ms = now - r.atMs;
        }
        r.done = out == 0;
    }
}

void Population::closeStage(uint64_t elapsed) {
    const Figures& f = run_.figures;
    StageFigures s{stageMarks_[stage_].name, stageStartMs_, elapsed};
    for (uint32_t i = 0; i < meta_.size(); ++i) s.bots += alive({i, meta_[i].serial}) ? 1 : 0;
    PerRequest<Histogram> inStage;
    for (size_t r = 0; r < kRequestKinds; ++r) inStage[r] = f.answerMs[r].since(atStageStart_.answerMs[r]);
    s.answerP99Ms = serverAnswers(inStage).percentile(0.99);
    s.rttP99Ms = f.rttMs.since(atStageStart_.rttMs).percentile(0.99);
    const auto errors = [](const Figures& x) { return x.connectFailures + x.serverDisconnects + total(x.rejectedByCode); };
    s.stalls = f.stalls - atStageStart_.stalls;
    s.errors = errors(f) - errors(atStageStart_);
    s.left = f.left - atStageStart_.left;
    figures_.stages.push_back(std::move(s));
    ++stage_;
    stageStartMs_ = elapsed;
    atStageStart_ = f;
}

void Population::step(uint64_t now) {
    passMs_ = now;
    const uint64_t elapsed = now - startMs_;
    // A plain run's bots keep their slots to the end, which says their goodbyes.
    if (!plain_) freeGone(now);
    if (!countedStarted_) {
        countedStarted_ = true;
        for (size_t p = 0; p < personas_.size(); ++p) {
            const std::optional<int64_t>& count = settings_.personas[p].count;
            for (int64_t i = 0; count && i < shardShare(*count, shard_, shards_); ++i) start(p, Role::Counted, now, 0);
        }
    }
    while (!leaving_.empty() && leaving_.top().ms <= now) {
        const BotRef ref = leaving_.top().bot;
        leaving_.pop();
        leave(ref, now);
    }
    if (plain_) {
        startInOrder(now);
    } else if (settings_.shape.arrivals) {
        arrive(now, elapsed);
    } else {
        placeShared(now, elapsed);
    }
    const std::vector<ShapeEvent>& events = settings_.shape.events;
    while (nextEvent_ < events.size() && elapsed >= events[nextEvent_].atMs) happen(events[nextEvent_++], now, elapsed);
    watchRecoveries(now);
    while (stage_ < stageMarks_.size() && elapsed >= stageMarks_[stage_].endMs) closeStage(elapsed);
}

void Population::finish(uint64_t now) {
    nextRecoveryCheckMs_ = 0;
    watchRecoveries(now);
    if (stage_ < stageMarks_.size() && now - startMs_ > stageStartMs_) closeStage(now - startMs_);
}

}  // namespace kel
