#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/request_kind.h"

namespace kel {

// A request waiting for its answer: the pass that sent it, and what its
// answer will name (an item id; 0 where the answer names nothing).
struct PendingRequest {
    uint64_t sentMs = 0;
    uint32_t key = 0;
};

// The requests of one kind that a bot waits answers for, oldest first: a
// ring that grows as needed up to kMax and keeps its storage, so that a
// request costs no allocation once the bot's first few have been sent.
class PendingQueue {
public:
    // A server that stops answering must not make a bot hold more and more:
    // past this many the oldest request makes room for the newest.
    static constexpr size_t kMax = 1024;

    // Adds the newest request; returns the oldest when it had to make room.
    std::optional<PendingRequest> push(PendingRequest request);
    // Takes the oldest request, or the oldest with this key, and gives its
    // send time; nullopt when none waits.
    std::optional<uint64_t> takeOldest();
    std::optional<uint64_t> takeKey(uint32_t key);
    // Empties the queue, giving the send time of each request, oldest first.
    template <typename Each>
    void takeAll(Each&& each) {
        for (uint32_t i = 0; i < size_; ++i) each(at(i).sentMs);
        head_ = size_ = 0;
    }
    size_t size() const { return size_; }

private:
    PendingRequest& at(size_t i) { return ring_[(head_ + i) & (ring_.size() - 1)]; }
    void dropOldest();
    void grow();

    std::vector<PendingRequest> ring_;  // empty or a power of two long
    uint32_t head_ = 0;
    uint32_t size_ = 0;
};

// What a bot waits for from the server, by kind of request (core/answers.h).
struct AnswersState {
    PerRequest<PendingQueue> waiting;

    // Whether the server owes the bot an answer now: a party's answer waits for the others.
    bool owed() const {
        for (size_t r = 0; r < kRequestKinds; ++r) {
            if (!kAnsweredForTheParty[r] && waiting[r].size() > 0) return true;
        }
        return false;
    }
};

}  // namespace kel
