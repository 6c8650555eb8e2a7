#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "app/run_shape.h"
#include "app/shape_text.h"
#include "app/shell_words.h"
#include "core/option_row.h"
#include "core/option_values.h"
#include "fleet/features.h"
#include "platform/process_usage.h"
#include "platform/terminal_text.h"
#include "protocol/version.h"
#include "stats/web_dashboard.h"

namespace kel {
namespace {

// The most processes one run spreads over.
constexpr int64_t kMaxWorkers = 1024;

constexpr size_t npos = std::string_view::npos;

struct Option;

class Parser : public ValueReader {
public:
    using ValueReader::ValueReader;

    ParseResult run();
    // The arguments as the options of one bot, into settings.bot; false with
    // the reason, without the program's name.
    bool runBotOptions(std::string& why);
    // What is wrong with the run's outputs as a whole; empty when nothing is.
    std::string outputsError() const;
    // What is wrong with a run over several processes; empty when nothing is.
    std::string coordinationError() const;

    Settings settings;
    CommandLineShape shape;

private:
    // Reads the option's value into the settings; false at a bad value.
    bool apply(const Option& option);
    bool given(std::string_view name) const {
        return std::find(given_.begin(), given_.end(), name) != given_.end();
    }

    std::vector<std::string_view> given_;  // the options read, in order
};

// false: a value of the option had no valid number; the parser keeps the first message.
using OptionHandler = bool (*)(Parser&);

// The second part of --help, after the game client's own text: the options
// that text leaves out, by group, in this order.
struct HelpGroupTitle {
    HelpGroup group;
    const char* title;
};
constexpr HelpGroupTitle kHelpGroups[] = {
    {HelpGroup::Story, "the co-op story script and identity"},
    {HelpGroup::Figures, "figures and outputs (standard output stays the bots' log)"},
    {HelpGroup::Shape, "shapes of the run"},
    {HelpGroup::Network, "the bots' network and sockets (docs/networks.md)"},
    {HelpGroup::Chaos, "hostile clients, against servers you own (docs/chaos.md)"},
    {HelpGroup::CommandLine, "the command line"},
};

// What an option shapes: one bot (it writes into the bot's settings, and a
// plan's persona may take it among its options) or the run as a whole.
enum class Scope : uint8_t { Fleet, Bot };

struct Option {
    const char* name;
    Scope scope;
    OptionHandler apply;          // nullptr: --help, -h and /? (see Parser::run), or a feature's option
    const char* value = nullptr;  // how --help shows its value; nullptr: it takes none
    HelpGroup group = HelpGroup::Client;  // Client: the game client's text describes it
    const char* help = nullptr;           // the line of another group
    ClientText client[2] = {};            // Client: its pieces of the game client's text
    BotOptionHandler applyBot = nullptr;  // a feature's option of one bot (fleet/features.h), in place of apply
};

// The game client's own options: those its help text names and those of the
// story script and identity, which it leaves out; all others came later.
constexpr bool gameClientOption(const Option& option) {
    return option.group == HelpGroup::Client || option.group == HelpGroup::Story;
}

bool applyNet(Parser& p) {
    const std::string value = p.nextArgument();
    NetSettingsError error;
    std::optional<NetConditions> net = parseNetConditions(value, error);
    if (!net) return p.rejectPiece(error.piece, error.needs.c_str());
    p.settings.bot.net = std::move(*net);
    return true;
}

bool applyNetMix(Parser& p) {
    const std::string value = p.nextArgument();
    NetSettingsError error;
    std::optional<std::vector<NetShare>> mix = parseNetMix(value, error);
    if (!mix) return p.rejectPiece(error.piece, error.needs.c_str());
    p.settings.netMix = std::move(*mix);
    return true;
}

bool applyIo(Parser& p) {
    const std::string value = p.nextArgument();
    if (value == "auto") p.settings.io = IoMode::Auto;
    else if (value == "batch") p.settings.io = IoMode::Batch;
    else if (value == "plain") p.settings.io = IoMode::Plain;
    else return p.reject("auto, batch or plain");
    return true;
}

// The options of the run, and those of one bot that belong to no feature;
// each feature's own are in its folder's feature.h.
constexpr Option kRunOptions[] = {
    {"--host", Scope::Fleet, [](Parser& p) { p.settings.host = p.nextArgument(); return true; }, "HOST",
     HelpGroup::Client, nullptr, {{1, "  kel_bot [--host 127.0.0.1]"}}},
    {"--port", Scope::Fleet,
     [](Parser& p) {
         int32_t port = 0;
         if (!p.int32Value(port)) return false;
         p.settings.port = static_cast<uint16_t>(static_cast<uint32_t>(port));
         return true;
     },
     "PORT",
     HelpGroup::Client, nullptr, {{2, " [--port %u]"}}},
    {"--name", Scope::Bot, [](Parser& p) { p.settings.bot.baseName = p.nextArgument(); return true; }, "NAME",
     HelpGroup::Client, nullptr, {{3, " [--name Bot]"}}},
    {"--count", Scope::Fleet, [](Parser& p) { return p.int32Value(p.settings.botCount); }, "N",
     HelpGroup::Client, nullptr, {{4, " [--count 1]"}}},
    {"--seconds", Scope::Fleet, [](Parser& p) { return p.int32Value(p.settings.runSeconds); }, "S",
     HelpGroup::Client, nullptr,
     {{13, " [--seconds 0]"},
      {16, "  --seconds 0 = until Ctrl+C or the window is closed\n"}}},
    {"--query", Scope::Fleet, [](Parser& p) { p.settings.queryMode = true; return true; }, nullptr,
     HelpGroup::Client, nullptr,
     {{15, "  kel_bot --query [--host 127.0.0.1] [--port %u]     what the server list sees (ping + info JSON)\n"}}},
    {"--stats", Scope::Fleet,
     [](Parser& p) {
         int32_t seconds = 0;
         if (!p.positive(seconds, "a whole number of seconds from 1 to 2147483647")) return false;
         p.settings.reports.statsEverySeconds = seconds;
         return true;
     },
     "S", HelpGroup::Figures, "a status line every S s: bots by state, messages a second, round trips"},
    {"--summary", Scope::Fleet, [](Parser& p) { p.settings.reports.summary = true; return true; }, nullptr, HelpGroup::Figures,
     "the run's figures as a table at the end"},
    {"--quiet", Scope::Fleet, [](Parser& p) { p.settings.quiet = true; return true; }, nullptr, HelpGroup::Figures,
     "leave the bots' lines out of standard output: only the banner and kel_bot finished"},
    {"--summary-json", Scope::Fleet, [](Parser& p) { p.settings.reports.summaryJsonPath = p.nextArgument(); return true; }, "FILE",
     HelpGroup::Figures, "the run's figures as JSON, for --merge and for other tools"},
    {"--report", Scope::Fleet, [](Parser& p) { p.settings.reports.reportPath = p.nextArgument(); return true; }, "FILE.html",
     HelpGroup::Figures, "the run as one self-contained HTML page with plots over time"},
    {"--metrics", Scope::Fleet, [](Parser& p) { p.settings.reports.metricsAddress = p.nextArgument(); return true; }, "HOST:PORT",
     HelpGroup::Figures, "serve the figures to Prometheus at http://HOST:PORT/metrics"},
    {"--web", Scope::Fleet,
     [](Parser& p) {
         std::string why;
         p.settings.reports.webAddress = p.nextArgument();
         if (!parseDashboardAddress(p.settings.reports.webAddress, why)) return p.reject(why.c_str());
         return true;
     },
     "HOST:PORT", HelpGroup::Figures, "a live dashboard of the run, with controls, at http://HOST:PORT/"},
    {"--web-token", Scope::Fleet,
     [](Parser& p) {
         p.settings.reports.webToken = p.nextArgument();
         if (p.settings.reports.webToken.size() < 16) return p.reject("a token of 16 characters or more");
         const std::string& t = p.settings.reports.webToken;
         if (t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~") != std::string::npos) {
             return p.reject("letters, digits and - _ . ~ only");
         }
         return true;
     },
     "TOKEN", HelpGroup::Figures, "what the dashboard's controls need (on another address than loopback)"},
    {"--threshold", Scope::Fleet,
     [](Parser& p) {
         std::string why;
         const std::optional<Threshold> t = parseThreshold(p.nextArgument(), why);
         if (!t) return p.reject(("a figure, a comparison and a number (" + why + ")").c_str());
         p.settings.reports.thresholds.push_back(*t);
         return true;
     },
     "EXPR", HelpGroup::Figures, "a pass mark such as 'welcomed>=99%' or 'rtt_p99<=80ms'; exit 3 when one fails"},
    {"--server-pid", Scope::Fleet,
     [](Parser& p) {
         int32_t pid = 0;
         if (!p.positive(pid, "a process id from 1 to 2147483647")) return false;
         p.settings.reports.serverPid = pid;
         return true;
     },
     "PID", HelpGroup::Figures,
     "the server's process on this machine: its CPU, memory, threads and open files once a second"},
    {"--stall-ms", Scope::Fleet,
     [](Parser& p) {
         int32_t ms = 0;
         if (!p.positive(ms, "a whole number of milliseconds from 1 to 2147483647")) return false;
         p.settings.reports.stallMs = static_cast<uint32_t>(ms);
         return true;
     },
     "MS", HelpGroup::Figures, "a waiting bot that hears nothing for MS ms plus its round trip sees a stall (250)"},
    {"--merge", Scope::Fleet,
     [](Parser& p) {
         p.settings.mergeOutput = p.nextArgument();
         for (std::string in = p.nextArgument(); !in.empty(); in = p.nextArgument()) p.settings.mergeInputs.push_back(in);
         if (p.settings.mergeOutput.empty() || p.settings.mergeInputs.empty()) {
             return p.reject("an output file and at least one figures file to merge");
         }
         return true;
     },
     "OUT IN...", HelpGroup::Figures, "add up the --summary-json files IN... into OUT instead of running (last)"},
    {"--compare", Scope::Fleet,
     [](Parser& p) {
         p.settings.compareBase = p.nextArgument();
         p.settings.compareCurrent = p.nextArgument();
         if (p.settings.compareBase.empty() || p.settings.compareCurrent.empty()) {
             return p.reject("a baseline figures file and a current one");
         }
         return true;
     },
     "BASE CURRENT", HelpGroup::Figures, "every figure of two --summary-json files and its change, instead of running"},
    {"--baseline", Scope::Fleet, [](Parser& p) { p.settings.reports.baselinePath = p.nextArgument(); return true; },
     "BASE.json", HelpGroup::Figures, "the figures file that thresholds with a sign ('take_p99<=+10%') compare with"},
    {"--junit", Scope::Fleet, [](Parser& p) { p.settings.reports.junitPath = p.nextArgument(); return true; }, "FILE.xml",
     HelpGroup::Figures, "the thresholds as JUnit XML, one test case each, for CI"},
    {"--markdown", Scope::Fleet, [](Parser& p) { p.settings.reports.markdownPath = p.nextArgument(); return true; },
     "FILE.md", HelpGroup::Figures, "the summary, thresholds and comparison as Markdown tables, for CI"},
    {"--shard", Scope::Fleet,
     [](Parser& p) {
         const std::string value = p.nextArgument();
         const size_t slash = value.find('/');
         int32_t k = 0, n = 0;
         if (slash == npos) return p.reject("K/N, a slice K of N slices");
         if (!p.int32(std::string_view(value).substr(0, slash), k) ||
             !p.int32(std::string_view(value).substr(slash + 1), n)) {
             return false;
         }
         if (n < 1 || k < 1 || k > n) return p.reject("K/N with K from 1 to N");
         p.settings.shardIndex = k;
         p.settings.shardCount = n;
         return true;
     },
     "K/N", HelpGroup::Shape, "run the K-th of N slices of the fleet (names as in the whole fleet)"},
    // One run over several processes (app/coordinator.h, docs/workers.md).
    {"--workers", Scope::Fleet,
     [](Parser& p) {
         const std::string value = p.nextArgument();
         if (value == "auto") {
             p.settings.workers = static_cast<int32_t>(std::clamp<size_t>(usableCpus().size(), 1, kMaxWorkers));
             return true;
         }
         int64_t n = 0;
         if (!p.wholeIn(value, 1, kMaxWorkers, n, "a number of worker processes from 1 to 1024, or auto")) return false;
         p.settings.workers = static_cast<int32_t>(n);
         return true;
     },
     "N|auto", HelpGroup::Shape, "run the fleet in N worker processes (auto: one a core), one run to the user"},
    {"--coordinate", Scope::Fleet,
     [](Parser& p) {
         p.settings.coordinateAddress = p.nextArgument();
         return p.settings.coordinateAddress.empty() ? p.reject("HOST:PORT for the shards to join") : true;
     },
     "HOST:PORT", HelpGroup::Shape, "coordinate the run of --expect N shards that join at HOST:PORT"},
    {"--expect", Scope::Fleet,
     [](Parser& p) {
         int64_t n = 0;
         if (!p.wholeIn(p.nextArgument(), 1, kMaxWorkers, n, "a number of shards from 1 to 1024")) return false;
         p.settings.expectShards = static_cast<int32_t>(n);
         return true;
     },
     "N", HelpGroup::Shape, "with --coordinate: the shards the run waits for"},
    {"--join", Scope::Fleet,
     [](Parser& p) {
         p.settings.joinAddress = p.nextArgument();
         return p.settings.joinAddress.empty() ? p.reject("HOST:PORT of a coordinator") : true;
     },
     "HOST:PORT", HelpGroup::Shape, "run a shard of the coordinator's run: it sends the options and the plan"},
    {"--join-wait", Scope::Fleet,
     [](Parser& p) { return p.positive(p.settings.joinWaitSeconds, "a whole number of seconds from 1 to 2147483647"); },
     "S", HelpGroup::Shape, "how long a coordinator waits for its shards to join (60)"},
    {"--keep-going", Scope::Fleet, [](Parser& p) { p.settings.keepGoing = true; return true; }, nullptr,
     HelpGroup::Shape, "a lost shard (named all the same) does not stop the others or fail the run"},
    {"--spawn-rate", Scope::Fleet,
     [](Parser& p) {
         float rate = 0.0f;
         if (!p.float32Value(rate)) return false;
         if (!(rate > 0.0f)) return p.reject("a number above 0");
         p.settings.spawnRate = rate;
         return true;
     },
     "N", HelpGroup::Shape, "start N bots a second instead of all at once"},
    {"--plan", Scope::Fleet,
     [](Parser& p) {
         p.settings.planPath = p.nextArgument();
         return p.settings.planPath.empty() ? p.reject("a plan file (docs/load-shapes.md)") : true;
     },
     "FILE",
     HelpGroup::Shape, "the run's plan: personas, stages or arrivals, timed events (docs/load-shapes.md)"},
    {"--stages", Scope::Fleet,
     [](Parser& p) {
         std::string why;
         const std::optional<std::vector<Stage>> stages = parseStageList(p.nextArgument(), why);
         if (!stages) return p.reject(("stages N/DURATION,... such as 1000/2m,0/1m (" + why + ")").c_str());
         p.shape.stages.insert(p.shape.stages.end(), stages->begin(), stages->end());
         return true;
     },
     "N/DURATION,...", HelpGroup::Shape, "closed model: N bots in the run, reached linearly over each stage"},
    {"--arrival-rate", Scope::Fleet,
     [](Parser& p) {
         float rate = 0.0f;
         const std::string value = p.nextArgument();
         std::string_view number = value;
         if (number.ends_with("/s")) number.remove_suffix(2);  // as a plan writes a rate
         if (!p.float32(number, rate)) return false;
         if (!(rate > 0.0f) || rate > kMaxArrivalRate) return p.reject("a number above 0 and at most 1000000");
         p.shape.arrivalRate = rate;
         return true;
     },
     "N", HelpGroup::Shape, "open model: N new bots a second until the run's end (needs --seconds)"},
    {"--session", Scope::Fleet,
     [](Parser& p) {
         std::string why;
         const std::optional<DurationRange> range = parseDurationRange(p.nextArgument(), why);
         if (range && range->maxMs == 0) why = "a session lasts more than 0s";
         if (!range || range->maxMs == 0) return p.reject(("a range such as 3m-8m (" + why + ")").c_str());
         p.shape.session = range;
         return true;
     },
     "A-B", HelpGroup::Shape, "with --arrival-rate: each bot stays a time drawn from A-B, then leaves"},
    {"--max-bots", Scope::Fleet,
     [](Parser& p) {
         int32_t most = 0;
         if (!p.positive(most, "a whole number from 1 to 2147483647")) return false;
         p.shape.maxBots = most;
         return true;
     },
     "N", HelpGroup::Shape, "with --arrival-rate: at most N bots at once; arrivals beyond are dropped"},
    {"--stop-on-fail", Scope::Fleet, [](Parser& p) { p.settings.stopOnFail = true; return true; }, nullptr,
     HelpGroup::Shape, "end the run at the first failed --threshold, judged each second over the last 10 s"},
    {"--chaos-log", Scope::Fleet,
     [](Parser& p) {
         p.settings.chaosLogPath = p.nextArgument();
         return p.settings.chaosLogPath.empty() ? p.reject("a file") : true;
     },
     "FILE", HelpGroup::Chaos, "when the server ends a chaos bot's link, its last messages as JSON lines"},
    {"--replay", Scope::Fleet,
     [](Parser& p) {
         p.settings.replayPath = p.nextArgument();
         return p.settings.replayPath.empty() ? p.reject("a chaos log") : true;
     },
     "FILE", HelpGroup::Chaos, "one bot enters the world and sends the messages of a chaos log again, then leaves"},
    {"--replay-shrink", Scope::Fleet,
     [](Parser& p) {
         p.settings.replayShrinkPath = p.nextArgument();
         return p.settings.replayShrinkPath.empty() ? p.reject("a file") : true;
     },
     "OUT", HelpGroup::Chaos, "with --replay and --replay-server: write the shortest prefix that kills a fresh server"},
    {"--replay-server", Scope::Fleet,
     [](Parser& p) {
         std::string why;
         auto words = splitShellWords(p.nextArgument(), why);
         if (!words || words->empty()) return p.reject("a command that starts the server, quoted as one argument");
         p.settings.replayServer = std::move(*words);
         return true;
     },
     "CMD", HelpGroup::Chaos, "for --replay-shrink: the command that starts a fresh server, run anew for each try"},
    {"--net", Scope::Bot, applyNet, "NETWORK", HelpGroup::Network,
     "shape every bot's link both ways: a preset (lan, broadband, 4g, 3g, bad-wifi, far) or delay=80ms,jitter=20ms,"
     "loss=2%,... as netem, up. or down. for one way"},
    {"--net-mix", Scope::Fleet, applyNetMix, "PRESET:PERCENT,...", HelpGroup::Network,
     "give shares of the fleet presets, by bot number, as broadband:70,4g:20,bad-wifi:10"},
    {"--net-seed", Scope::Fleet,
     [](Parser& p) {
         if (!p.uint32(p.nextArgument(), p.settings.netSeed)) return false;
         p.settings.netSeedGiven = true;
         return true;
     },
     "N", HelpGroup::Network, "the seed of every network decision: the same seed, the same drops in the same order"},
    {"--io", Scope::Fleet, applyIo, "auto|batch|plain", HelpGroup::Network,
     "the bots' sends in io_uring submits of up to 64 (batch) or one system call each (plain); auto: batch if allowed"},
    {"--strict", Scope::Fleet, [](Parser& p) { p.settings.strict = true; return true; }, nullptr, HelpGroup::CommandLine,
     "an unknown argument is an error (exit 2), not a warning"},
    {"--version", Scope::Fleet, nullptr, nullptr, HelpGroup::CommandLine, "print the version and end"},
    {"--help", Scope::Fleet, nullptr, nullptr, HelpGroup::CommandLine, "this text (also -h and /?)"},
    {"-h", Scope::Fleet, nullptr},
    {"/?", Scope::Fleet, nullptr},
};

constexpr size_t kOptionCount = [] {
    size_t n = std::size(kRunOptions);
    for (const Feature& feature : kFeatures) n += feature.options.size();
    return n;
}();

// Every option in one order, that of --help and of every list that names
// options: the run's in their table's order, each feature's right after the
// one it names (which may be another feature's).
constexpr std::array<Option, kOptionCount> allOptions() {
    std::array<Option, kOptionCount> all{};
    size_t placed = 0;
    for (const Option& option : kRunOptions) all[placed++] = option;
    for (bool progress = true; progress;) {
        progress = false;
        for (const Feature& feature : kFeatures) {
            for (const OptionRow& row : feature.options) {
                const auto begin = all.begin(), end = all.begin() + static_cast<std::ptrdiff_t>(placed);
                const auto named = [](std::string_view name) { return [name](const Option& o) { return o.name == name; }; };
                if (std::find_if(begin, end, named(row.name)) != end) continue;
                const auto after = std::find_if(begin, end, named(row.after));
                if (after == end) continue;
                std::move_backward(after + 1, end, end + 1);
                after[1] = {row.name, Scope::Bot, nullptr, row.value, row.group, row.help,
                            {row.client[0], row.client[1]}, row.apply};
                ++placed;
                progress = true;
            }
        }
    }
    return all;
}

constexpr std::array<Option, kOptionCount> kOptions = allOptions();

// Each feature's option found its place, and no two follow the same one.
constexpr bool everyOptionPlaced() {
    for (const Option& option : kOptions) {
        if (option.name == nullptr) return false;
    }
    for (const Feature& a : kFeatures) {
        for (const OptionRow& x : a.options) {
            for (const Feature& b : kFeatures) {
                for (const OptionRow& y : b.options) {
                    if (&x != &y && std::string_view(x.after) == y.after) return false;
                }
            }
        }
    }
    return true;
}
static_assert(everyOptionPlaced(), "a feature's option after an option that is not there, or two after one");

constexpr size_t clientPieceCount() {
    size_t n = 0;
    for (const Option& option : kOptions) {
        for (const ClientText& piece : option.client) n += piece.text != nullptr;
    }
    return n;
}

// Every option --help shows: one of the game client's by a piece at least,
// each other by its line; and the pieces' places are 1 to their count, once each.
constexpr bool helpIsWhole() {
    bool placed[clientPieceCount() + 1] = {};
    for (const Option& option : kOptions) {
        const bool client = option.group == HelpGroup::Client;
        if ((option.apply || option.applyBot) && client && option.client[0].text == nullptr) return false;
        if (!client && option.help == nullptr) return false;
        for (const ClientText& piece : option.client) {
            if (piece.text == nullptr) continue;
            if (!client || piece.at == 0 || piece.at > clientPieceCount() || placed[piece.at]) return false;
            placed[piece.at] = true;
        }
    }
    return true;
}
static_assert(helpIsWhole(), "an option without its help, or a piece of the game client's text out of place");

// The game client's help text, put together from its options' pieces.
std::string clientHelp() {
    const char* pieces[clientPieceCount() + 1] = {};
    for (const Option& option : kOptions) {
        for (const ClientText& piece : option.client) {
            if (piece.text) pieces[piece.at] = piece.text;
        }
    }
    std::string text;
    const std::string port = std::to_string(kDefaultPort);
    for (size_t at = 1; at <= clientPieceCount(); ++at) {
        std::string_view piece = pieces[at];
        for (size_t mark = piece.find("%u"); mark != npos; mark = piece.find("%u")) {
            text.append(piece.substr(0, mark)).append(port);
            piece.remove_prefix(mark + 2);
        }
        text.append(piece);
    }
    return text;
}

// Edit distance with adjacent swaps counted once ("--cuont" is 1 from "--count").
size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

const Option* findOption(std::string_view name) {
    for (const Option& option : kOptions) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

// The options that a cut-off or one-dash name (--cou, -c) begins: those of
// the game client's usage if any (what a newcomer types first), less the
// longer forms of another (--chat-at beside --chat).
std::vector<const Option*> begunBy(std::string_view argument) {
    std::string stem(argument);
    if (stem.size() > 1 && stem[0] == '-' && stem[1] != '-') stem.insert(0, "-");
    if (stem.size() < 3 || !stem.starts_with("--")) return {};
    std::vector<const Option*> client, all;
    for (const Option& option : kOptions) {
        if (!std::string_view(option.name).starts_with(stem)) continue;
        all.push_back(&option);
        if (option.group == HelpGroup::Client) client.push_back(&option);
    }
    const std::vector<const Option*>& begun = client.empty() ? all : client;
    std::vector<const Option*> shortest;
    for (const Option* option : begun) {
        const auto extends = [&](const Option* other) {
            return std::string_view(option->name).starts_with(std::string(other->name) + "-");
        };
        if (std::none_of(begun.begin(), begun.end(), extends)) shortest.push_back(option);
    }
    return shortest;
}

// "(did you mean --a, --b or --c?)", naming three at most.
std::string didYouMean(const std::vector<const Option*>& options) {
    constexpr size_t kNamed = 3;
    std::string text = "(did you mean ";
    const size_t named = std::min(options.size(), kNamed);
    for (size_t i = 0; i < named; ++i) {
        if (i > 0) text += i + 1 == named && options.size() <= kNamed ? " or " : ", ";
        text += options[i]->name;
    }
    if (options.size() > kNamed) text += " or one of " + std::to_string(options.size() - kNamed) + " more";
    return text + "?)";
}

// What an unknown argument probably meant, in parentheses, or nothing.
std::string meant(std::string_view argument) {
    const size_t equals = argument.find('=');
    if (equals != npos) {
        if (const Option* option = findOption(argument.substr(0, equals))) {
            std::string written = std::string("(write ") + option->name;
            if (option->value) written += " " + std::string(argument.substr(equals + 1));
            return written + ")";
        }
    }
    if (argument.size() > 1 && argument[0] == '-' && argument[1] != '-') {
        if (const Option* option = findOption("-" + std::string(argument))) {
            return std::string("(did you mean ") + option->name + "?)";
        }
    }
    if (const std::vector<const Option*> begun = begunBy(argument); !begun.empty()) return didYouMean(begun);
    const Option* closest = nullptr;
    size_t best = 3;  // at most two edits, and fewer than a third of the name
    for (const Option& option : kOptions) {
        const std::string_view name = option.name;
        const size_t distance = editDistance(argument, name);
        if (distance < best && distance * 3 < name.size()) {
            best = distance;
            closest = &option;
        }
    }
    return closest ? std::string("(did you mean ") + closest->name + "?)" : std::string();
}

bool Parser::apply(const Option& option) {
    return option.applyBot ? option.applyBot(*this, settings.bot) : option.apply(*this);
}

ParseResult Parser::run() {
    ParseResult result;
    bool failed = false;
    bool afterUnknownOption = false;
    std::vector<std::string> unknown;
    // Parsing goes on after a bad number, so that a later help option still shows the help;
    // the first bad number is the one reported.
    for (position_ = 1; position_ < argc_; ++position_) {
        const std::string_view argument = argv_[position_];
        const Option* option = findOption(argument);
        if (option == nullptr) {
            // Skipped, as the game client's command line has it, but named. A
            // word after an unknown option was most likely its value.
            const bool looksLikeOption = argument.size() > 1 && argument[0] == '-';
            if (looksLikeOption) {
                const std::string hint = meant(argument);
                unknown.push_back("unknown option '" + std::string(argument) + "'" + (hint.empty() ? "" : " " + hint));
            } else if (!afterUnknownOption) {
                unknown.push_back("argument '" + std::string(argument) + "' (not an option)");
            }
            afterUnknownOption = looksLikeOption && argument.find('=') == npos;
            continue;
        }
        afterUnknownOption = false;
        if (option->apply == nullptr && option->applyBot == nullptr) {
            result.kind = std::string_view(option->name) == "--version" ? ParseResult::Kind::Version
                                                                          : ParseResult::Kind::Help;
            return result;
        }
        option_ = option->name;
        leadingNumbers_ = gameClientOption(*option);
        given_.push_back(option_);
        if (!apply(*option)) failed = true;
    }
    if (failed) {
        result.kind = ParseResult::Kind::Error;
        result.error = error_;
        return result;
    }
    if (const std::string why = outputsError(); !why.empty()) {
        result.kind = ParseResult::Kind::Error;
        result.error = "kel_bot: " + why;
        return result;
    }
    if (settings.strict && !unknown.empty()) {
        result.kind = ParseResult::Kind::Error;
        result.error = "kel_bot: --strict: " + unknown.front();
        return result;
    }
    result.warnings = std::move(warnings);
    for (const std::string& u : unknown) {
        result.warnings.push_back("kel_bot: ignoring " + u);
    }
    if (settings.botCount < 1) settings.botCount = 1;
    shape.count = given("--count");
    shape.seconds = given("--seconds");
    shape.name = given("--name");
    shape.spawnRate = given("--spawn-rate");
    if (!settleShape(settings, shape, result.warnings, result.error)) {
        result.kind = ParseResult::Kind::Error;
        result.warnings.clear();
        return result;
    }
    result.settings = std::move(settings);
    return result;
}

std::string Parser::outputsError() const {
    const bool comparing = !settings.compareBase.empty();
    if (comparing && !settings.mergeOutput.empty()) return "--compare and --merge each stand for the run: give one";
    if (comparing && !settings.reports.baselinePath.empty()) {
        return "--baseline is not for --compare, whose first file is the baseline";
    }
    if (const std::string why = coordinationError(); !why.empty()) return why;
    for (const Threshold& t : settings.reports.thresholds) {
        if (t.needsBaseline() && !comparing && settings.reports.baselinePath.empty()) {
            return "--threshold " + t.text + " is a change against a baseline: give --baseline BASE.json";
        }
    }
    return "";
}

std::string Parser::coordinationError() const {
    const Settings& s = settings;
    if (s.workers > 0 && !s.coordinateAddress.empty()) return "--workers and --coordinate each run the shards: give one";
    if (!s.coordinateAddress.empty() && s.expectShards == 0) return "--coordinate needs --expect N, the shards to wait for";
    if (s.expectShards > 0 && s.coordinateAddress.empty()) return "--expect is for --coordinate";
    if (s.keepGoing && !s.coordinated()) return "--keep-going is for --workers and --coordinate";
    if (!s.coordinated()) return "";
    if (!s.joinAddress.empty()) return "--join runs a shard of another coordinator's run: not with --workers or --coordinate";
    if (given("--shard")) return "--shard: the coordinator shares the fleet out itself";
    if (given("--web")) return "--web is not served by a run over several processes: --metrics and --report give its figures";
    return "";
}

bool Parser::runBotOptions(std::string& why) {
    wholeValuesOnly = true;
    for (position_ = 1; position_ < argc_; ++position_) {
        const std::string_view word = argv_[position_];
        const Option* option = findOption(word);
        if (option == nullptr) {
            const std::string hint = meant(word);
            why = word.size() > 1 && word[0] == '-'
                      ? "unknown option '" + std::string(word) + "'" + (hint.empty() ? "" : " " + hint)
                      : "'" + std::string(word) + "' is not an option";
            return false;
        }
        if (option->scope != Scope::Bot) {
            why = std::string(option->name) + " is not an option of one bot (the run's options go on the command line)";
            return false;
        }
        if (word == "--name") {
            why = "--name: a persona's bots are named by its name key";
            return false;
        }
        option_ = option->name;
        leadingNumbers_ = gameClientOption(*option);
        if (!apply(*option)) {
            why = error_.substr(std::string_view("kel_bot: ").size());
            return false;
        }
    }
    return true;
}

}  // namespace

ParseResult parseCommandLine(int argc, const char* const* argv) {
    Parser parser(argc, argv);
    return parser.run();
}

void printHelp(FILE* out) {
    std::fprintf(out, "kel_bot " KEL_VERSION " - test players without the game\n%s", clientHelp().c_str());
    std::fprintf(out, "\nMore options (docs/options.md):\n");
    for (const HelpGroupTitle& g : kHelpGroups) {
        std::fprintf(out, " %s:\n", g.title);
        for (const Option& option : kOptions) {
            if (option.group != g.group) continue;
            const std::string usage = std::string(option.name) + (option.value ? std::string(" ") + option.value : "");
            std::fprintf(out, "  %-33s %s\n", usage.c_str(), option.help);
        }
    }
    std::fprintf(out, " the stand-in server to try all of this against: kel_testserver --help (docs/testserver.md)\n");
}

void printVersion(FILE* out) { std::fprintf(out, "kel_bot %s\n", kVersion); }

std::vector<std::string> optionNames() {
    std::vector<std::string> names;
    for (const Option& option : kOptions) names.emplace_back(option.name);
    return names;
}

bool shapesOneBot(std::string_view option) {
    const Option* found = findOption(option);
    return found && found->scope == Scope::Bot;
}

bool applyBotOptions(const std::vector<std::string>& words, BotSettings& bot, std::string& why) {
    std::vector<const char*> argv{"options"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    Parser parser(static_cast<int>(argv.size()), argv.data());
    parser.settings.bot = bot;
    if (!parser.runBotOptions(why)) return false;
    bot = std::move(parser.settings.bot);
    return true;
}

}  // namespace kel
