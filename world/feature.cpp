/*
 * Parses the option values that need splitting or converting before they go into BotSettings, and
 * returns false when a number is rejected.
 */
#include "world/feature.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kel {
namespace {

constexpr size_t npos = std::string_view::npos;

}  // namespace

bool applySkills(ValueReader& p, BotSettings& b) {
    std::vector<int32_t> numbers;
    if (!p.int32List(p.nextArgument(), numbers)) return false;
    // Keeps the low 8 bits: 22 stays 22, 300 becomes 44. Repeated options add to the list.
    for (int32_t n : numbers) b.actions.skills.push_back(static_cast<uint8_t>(static_cast<uint32_t>(n)));
    return true;
}

bool applyDrop(ValueReader& p, BotSettings& b) {
    const std::string value = p.nextArgument();
    const size_t colon = value.find(':');
    if (colon == npos) {
        b.groundItems.dropItem = value;
        return true;
    }
    // The amount is parsed first, so a rejected one leaves dropItem unset by this call.
    if (!p.int32(std::string_view(value).substr(colon + 1), b.groundItems.dropAmount)) return false;
    b.groundItems.dropItem = value.substr(0, colon);
    return true;
}

bool applyDropLink(ValueReader& p, BotSettings& b) {
    const std::string value = p.nextArgument();
    const std::string_view text = value;
    const size_t colon = text.find(':');
    int32_t after = 0;
    int32_t back = 5;
    // Without a colon substr takes the whole text: "10" gives 10 and 5, "10:20" gives 10 and 20.
    if (!p.int32(text.substr(0, colon), after)) return false;
    if (colon != npos && !p.int32(text.substr(colon + 1), back)) return false;
    b.handshake.dropLinkAfterSeconds = after;
    b.handshake.dropLinkBackSeconds = back;
    return true;
}

}  // namespace kel
