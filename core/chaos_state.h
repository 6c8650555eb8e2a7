#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kel {

// One message a chaos bot handed to its link, as its chaos log keeps it.
struct SentMessage {
    uint64_t ms = 0;  // the pass that sent it
    uint8_t channel = 0;
    uint8_t flags = 0;
    int8_t fault = -1;  // its kind of fault (core/chaos_fault.h); -1: one of the bot's own messages
    std::vector<uint8_t> bytes;
};

// A reliable message of a replay that the server has not acknowledged yet:
// ENet's reliable sequence numbers on its channel, one per fragment.
struct ReplayWaiting {
    size_t index = 0;  // in the log's messages, from 0
    uint8_t channel = 0;
    uint16_t first = 0;
    uint16_t last = 0;
};

// The state of a chaos bot (chaos/faults.h) or of the bot that replays a
// chaos log (chaos/replay.h).
struct ChaosState {
    // The most a chaos bot keeps of what it sent last, in messages and bytes:
    // more than a second of --chaos 500 and its walking.
    static constexpr size_t kRecentMax = 1024;
    static constexpr size_t kRecentBytesMax = 2 * 1024 * 1024;

    uint64_t random = 0;   // the generator's state, seeded from --chaos-seed and the bot's name
    uint64_t startMs = 0;  // when the bot first entered the world: its faults are counted from then
    uint64_t sent = 0;     // faults sent since then, or skipped when the loop fell behind
    int8_t sending = -1;   // the fault being handed to the link now, for the log
    // The last messages, oldest first from `recentHead`: a ring, not a
    // deque, whose move would not be noexcept and would make the fleet's
    // vector of bots copy them.
    std::vector<SentMessage> recent;
    size_t recentHead = 0;
    size_t recentCount = 0;
    size_t recentBytes = 0;
    bool linkUp = false;    // the link was up at the end of the last pass
    uint64_t lastHeardMs = 0;  // the pass its link last heard the server, kept past the link's end
    uint64_t linkEndedMs = 0;  // the pass in which its link was found ended
    bool reported = false;  // the end of its link was reported
    size_t replayed = 0;    // messages of the replay sent
    uint64_t replayStartMs = 0;
    uint64_t replayDoneMs = 0;
    std::vector<ReplayWaiting> replayWaiting;
    size_t replayAcked = 0;      // 1 + the index of the last message the server acknowledged; 0: none yet
    uint32_t heardEnetMs = 0;    // ENet's time of the server's last acknowledgement, as last seen
    uint64_t replayHeardMs = 0;  // the pass that saw it change

    void remember(SentMessage message) {
        if (recentCount == kRecentMax) dropOldest();
        while (recentCount > 0 && recentBytes + message.bytes.size() > kRecentBytesMax) dropOldest();
        recentBytes += message.bytes.size();
        const size_t slot = (recentHead + recentCount++) % kRecentMax;
        if (slot == recent.size()) {
            recent.push_back(std::move(message));
        } else {
            recent[slot] = std::move(message);
        }
    }
    // The i-th of the kept messages, the oldest first.
    const SentMessage& recentAt(size_t i) const { return recent[(recentHead + i) % kRecentMax]; }

private:
    void dropOldest() {
        recentBytes -= recent[recentHead].bytes.size();
        recent[recentHead].bytes = {};
        recentHead = (recentHead + 1) % kRecentMax;
        --recentCount;
    }
};

// A message of a chaos log, sent again by `kel_bot --replay`.
struct ReplayMessage {
    uint64_t ms = 0;  // when it was sent; only the differences count
    uint8_t channel = 0;
    uint8_t flags = 0;
    std::vector<uint8_t> bytes;
    // When the replay sends it, from its first message: the log's pauses
    // added up, none where the log goes back in time.
    uint64_t atMs = 0;
    bool operator==(const ReplayMessage&) const = default;
};

// What a hostile bot sends once in the world (docs/chaos.md).
struct ChaosSettings {
    float chaosRate = 0.0f;               // malformed messages a second (--chaos)
    std::optional<uint64_t> chaosSeed;    // --chaos-seed; the program picks one when it is not given
    std::vector<ReplayMessage> replay;    // --replay: what the bot sends once in the world
    bool operator==(const ChaosSettings&) const = default;
};

}  // namespace kel
