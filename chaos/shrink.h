#pragma once
#include <cstddef>
#include <functional>

namespace kel {

// How one try of a prefix of a chaos log went against a fresh server.
enum class TryOutcome { Survived, Died, Failed };

struct ShrinkResult {
    size_t length = 0;  // the shortest prefix that killed the server; 0 when none did
    size_t tries = 0;
    TryOutcome stopped = TryOutcome::Died;  // Survived: the whole log did not kill it; Failed: a try went wrong
};

// The shortest prefix of a log of `count` messages that still kills a fresh
// server, the way fuzzers minimise a crash: the whole log first, then
// bisection over the prefix lengths, one try each. It takes a crash to come
// from a message and stay once that message is sent, so that a longer
// prefix kills the server whenever a shorter one does; each answer rests on a
// try of its own, and the prefix it gives killed the server once at least.
ShrinkResult shortestKillingPrefix(size_t count, const std::function<TryOutcome(size_t length)>& attempt);

}  // namespace kel
