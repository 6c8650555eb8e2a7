#include "core/answers.h"

#include <algorithm>

namespace kel {

std::optional<PendingRequest> PendingQueue::push(PendingRequest request) {
    std::optional<PendingRequest> oldest;
    if (size_ == ring_.size()) {
        if (ring_.size() < kMax) {
            grow();
        } else {
            oldest = at(0);
            dropOldest();
        }
    }
    at(size_++) = request;
    return oldest;
}

std::optional<uint64_t> PendingQueue::takeOldest() {
    if (size_ == 0) return std::nullopt;
    const uint64_t sentMs = at(0).sentMs;
    dropOldest();
    return sentMs;
}

std::optional<uint64_t> PendingQueue::takeKey(uint32_t key) {
    for (uint32_t i = 0; i < size_; ++i) {
        if (at(i).key != key) continue;
        const uint64_t sentMs = at(i).sentMs;
        // The older ones move up a place; an answer in order moves none.
        for (uint32_t j = i; j > 0; --j) at(j) = at(j - 1);
        dropOldest();
        return sentMs;
    }
    return std::nullopt;
}

void PendingQueue::dropOldest() {
    head_ = static_cast<uint32_t>((head_ + 1) & (ring_.size() - 1));
    --size_;
}

void PendingQueue::grow() {
    std::vector<PendingRequest> bigger(std::max<size_t>(2, ring_.size() * 2));
    for (uint32_t i = 0; i < size_; ++i) bigger[i] = at(i);
    ring_.swap(bigger);
    head_ = 0;
}

namespace {

void countAnswer(RunContext& run, const BotRecord& bot, Request kind, uint64_t ms) {
    run.figures.answerMs[indexOf(kind)].add(ms);
    if (bot.network) bot.network->answerMs[indexOf(kind)].add(ms);
}

}  // namespace

void awaitAnswer(RunContext& run, BotRecord& bot, Request kind, uint64_t now, uint32_t key) {
    // A chaos bot's requests are mixed with its faults, whose answers would
    // settle them: the answer times are the other bots'.
    if (bot.chaotic()) return;
    // The oldest, which had to make room, counts as unanswered however long it waited.
    if (bot.answers.waiting[indexOf(kind)].push({now, key})) ++run.figures.unanswered[indexOf(kind)];
}

void answered(RunContext& run, BotRecord& bot, Request kind, uint64_t now) {
    if (const auto sentMs = bot.answers.waiting[indexOf(kind)].takeOldest()) countAnswer(run, bot, kind, now - *sentMs);
}

void answeredKey(RunContext& run, BotRecord& bot, Request kind, uint32_t key, uint64_t now) {
    if (const auto sentMs = bot.answers.waiting[indexOf(kind)].takeKey(key)) countAnswer(run, bot, kind, now - *sentMs);
}

void endWaiting(RunContext& run, BotRecord& bot, uint64_t now) {
    Figures& f = run.figures;
    for (size_t r = 0; r < kRequestKinds; ++r) {
        bot.answers.waiting[r].takeAll(
            [&](uint64_t sentMs) { ++(now - sentMs > kUnansweredAfterMs ? f.unanswered[r] : f.stillWaiting[r]); });
    }
}

}  // namespace kel
