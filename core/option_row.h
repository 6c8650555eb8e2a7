#pragma once
#include <cstdint>

#include "core/bot_settings.h"
#include "core/option_values.h"

namespace kel {

// How --help shows the options, after the game client's own text: the
// options that text leaves out, by group, in this order.
enum class HelpGroup : uint8_t { Client, Story, Figures, Shape, Network, Chaos, CommandLine };

// A piece of the game client's help text, which speaks of its options in
// sentences of its own: the pieces of all options, put in the order of `at`
// (1, 2, ...), make that text. "%u" stands for the default port.
struct ClientText {
    uint8_t at = 0;
    const char* text = nullptr;
};

// Reads the option's value (if it takes one) into the bot's settings; false:
// a value had no valid number, and the reader keeps the first message.
using BotOptionHandler = bool (*)(ValueReader&, BotSettings&);

// An option that shapes one bot, as its feature declares it. The command
// line puts each right after the option named by `after`, so that --help
// and every list that names options keep one order.
struct OptionRow {
    const char* name;
    const char* after;
    BotOptionHandler apply;
    const char* value = nullptr;          // how --help shows its value; nullptr: it takes none
    HelpGroup group = HelpGroup::Client;  // Client: the game client's text describes it
    const char* help = nullptr;           // the line of another group
    ClientText client[2] = {};            // Client: its pieces of the game client's text
};

}  // namespace kel
