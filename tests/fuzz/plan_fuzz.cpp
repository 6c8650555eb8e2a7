// Arbitrary text as a run plan: the reader never crashes nor runs out of
// stack, a plan it takes has shares that add up, and a plan it refuses gets
// one printable line naming the file, the line and the column.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Larger files are refused before they are read.
    if (size > (1 << 20)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const kel::BotSettings defaults;
    kel::Plan plan;
    std::string error;
    if (kel::readPlanText(text, "plan.toml", defaults, plan, error)) {
        double weights = 0;
        for (const kel::Persona& p : plan.personas) {
            if (!(p.weight >= 0 && std::isfinite(p.weight)) || (p.count && *p.count < 0)) std::abort();
            weights += p.weight;
        }
        if (!std::isfinite(weights)) std::abort();
        for (size_t i = 1; i < plan.events.size(); ++i) {
            if (plan.events[i].atMs < plan.events[i - 1].atMs) std::abort();
        }
        return 0;
    }
    if (error.rfind("kel_bot: plan.toml:", 0) != 0) std::abort();
    for (const char ch : error) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) std::abort();
    }
    return 0;
}
