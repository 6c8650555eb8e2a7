#include "app/chaos_run.h"

#include <cstdio>
#include <random>

#include "chaos/chaos_log.h"
#include "platform/files.h"

namespace kel {
namespace {

// A chaos log larger than this is no log of ours (each bot writes 1 MiB at most).
constexpr uintmax_t kReplayFileMax = 256 * 1024 * 1024;

}  // namespace

bool prepareChaos(Settings& settings, std::string& error) {
    std::vector<BotSettings*> kinds = {&settings.bot};
    for (Persona& p : settings.personas) kinds.push_back(&p.bot);
    std::optional<uint64_t> drawn;
    for (BotSettings* bot : kinds) {
        if (bot->chaosRate <= 0.0f || bot->chaosSeed) continue;
        if (!drawn) {
            drawn = std::random_device{}() & 0x7FFFFFFFu;
            std::fprintf(stderr, "kel_bot: chaos seed %llu (--chaos-seed %llu sends the same messages again)\n",
                         static_cast<unsigned long long>(*drawn), static_cast<unsigned long long>(*drawn));
        }
        bot->chaosSeed = drawn;
    }
    if (settings.replayPath.empty()) return true;
    std::string text, why;
    if (!readRegularFile(settings.replayPath, kReplayFileMax, text, why)) {
        error = "kel_bot: --replay: cannot read " + settings.replayPath + " (" + why + ")";
        return false;
    }
    if (!parseChaosLog(text, settings.bot.replay, why)) {
        error = "kel_bot: --replay: " + settings.replayPath + " is no chaos log: " + why;
        return false;
    }
    settings.botCount = 1;
    return true;
}

}  // namespace kel
