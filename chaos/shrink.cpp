#include "chaos/shrink.h"

namespace kel {

ShrinkResult shortestKillingPrefix(size_t count, const std::function<TryOutcome(size_t length)>& attempt) {
    ShrinkResult result;
    if (count == 0) {
        result.stopped = TryOutcome::Survived;
        return result;
    }
    ++result.tries;
    result.stopped = attempt(count);
    if (result.stopped != TryOutcome::Died) return result;
    // The empty prefix is taken to survive: the bot entered the world before each replay.
    size_t survived = 0, died = count;
    while (died - survived > 1) {
        const size_t middle = survived + (died - survived) / 2;
        ++result.tries;
        const TryOutcome outcome = attempt(middle);
        if (outcome == TryOutcome::Failed) {
            result.stopped = outcome;
            return result;
        }
        (outcome == TryOutcome::Died ? died : survived) = middle;
    }
    result.length = died;
    return result;
}

}  // namespace kel
