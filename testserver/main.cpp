// kel_testserver: a stand-in kel_server to try the bots against. It welcomes
// every Hello (up to --slots), answers the server-list query, logs what the
// bots do and prints a short summary.
#include <enet/enet.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <time.h>

#include "platform/signals.h"
#include "platform/terminal_text.h"
#include "protocol/digest.h"
#include "protocol/version.h"
#include "testserver/coop_lobby.h"
#include "testserver/coop_story.h"
#include "testserver/hostile.h"
#include "testserver/play.h"
#include "testserver/server.h"
#include "testserver/web_files.h"
#include "testserver/world_chatter.h"

namespace {

constexpr uint32_t kMaxAnswerDelayMs = 60000;
// Each message goes to every bot in the world: more than this a second only
// measures the stand-in's own sending.
constexpr uint32_t kMaxHostilePerSecond = 10000;
// A world message a tick, up to what one unfragmented datagram carries.
constexpr uint32_t kMaxWorldRate = 1000;
constexpr uint32_t kMaxWorldBytes = 1200;
// The options that take a value: one of them last on the line lacks it.
constexpr std::string_view kValueOptions[] = {"--port", "--host", "--summary-every", "--hostile", "--answer-delay",
                                              "--slower-per-client", "--lose-answers", "--receive-buffer", "--crash-on",
                                              "--files", "--stall", "--slots", "--greet", "--world-rate",
                                              "--world-bytes"};

void usage(FILE* out) {
    std::fprintf(out,
        "kel_testserver - a stand-in kel_server for kel_bot\n"
        "  kel_testserver [--host 127.0.0.1] [--port %u] [--coop] [--challenge] [--ground-items] [--files DIR]\n"
        "                 [--hostile N] [--answer-delay MS] [--slower-per-client MS] [--lose-answers P%%] [--stall MS@S]\n"
        "                 [--crash-on TYPE:LENGTH] [--receive-buffer KB] [--greet TEXT] [--slots N]\n"
        "                 [--world-rate HZ] [--world-bytes 300] [--summary-every 5] [--log-times]\n"
        "  --coop = a co-op server with lobbies: bots create, join and leave them; the leader's confirm takes once\n"
        "           every member is ready; the start waits until every other member holds the leader's uploaded save;\n"
        "           playing lobbies get a party state every second and each member is asked for a hero snapshot;\n"
        "           the story (the party is every welcomed bot): it waits at the cutscene until all hold and votes\n"
        "           until all voted; story events are numbered for all, resyncs sent again, conversations keyed C1, C2...\n"
        "  --challenge = send every bot an identity challenge and verify it\n"
        "  --ground-items = keep the items the bots drop: announce them to every bot, let the bots move and take them\n"
        "  --greet TEXT = say TEXT in the chat to every bot it welcomes (as it is: markup, escapes and all)\n"
        "  --hostile N = a broken server: send every bot in the world N random, cut and oversized messages a second\n"
        "                (every type byte, all channels, texts with terminal escapes and forged log lines)\n"
        "  --files DIR = on every Welcome send two client scripts and a manifest of the files under DIR (with its\n"
        "                subfolders) as the web UI files, and send the files a bot asks for\n"
        "  --answer-delay MS = handle each message MS ms (0 to 60000) after it arrived: every answer MS ms late\n"
        "  --slower-per-client MS = with every client connected each answer MS ms (0 to 60000) later besides\n"
        "  --lose-answers P%% = leave P per cent (0 to 100) of the requests whose answers kel_bot times without an\n"
        "                      answer, chosen at random (seeded): Hellos, DropItems, PickUpItems, lobby creates and\n"
        "                      joins, FileRequests; the summary lines count them\n"
        "  --stall MS@S = fall silent for MS milliseconds every S seconds: the whole server sleeps, nothing is\n"
        "                 received, acknowledged or sent meanwhile (a server that blocks or collects its garbage)\n"
        "  --crash-on TYPE:LENGTH = a planted fault: abort on a message of that type byte and length in bytes\n"
        "                           (type byte included), for kel_bot --chaos to find (docs/chaos.md)\n"
        "  --receive-buffer KB = the receive buffer its socket asks for (1 to 1048576, default 8192; the kernel caps\n"
        "                        it at net.core.rmem_max and doubles it); ENet's own is 256. What arrives while the\n"
        "                        buffer is full is dropped: kel_bot --server-pid counts it\n"
        "  --slots N = admit N players (1 to 4095, the default), as the Welcome says; refuse the next as a full\n"
        "              server does: Rejected code 2 'server full (N slots)', then the link ends\n"
        "  --world-rate HZ = a server that talks back: send every bot in the world a message HZ times a second\n"
        "                   (0 to 1000), of a type the bots ignore, unreliable on channel 1, as a real server sends\n"
        "                   every player the state of the world around it\n"
        "  --world-bytes N = the size of that message in bytes (1 to 1200, default 300), range-coded on the wire\n"
        "  --log-times = begin every line of the log with the time (UTC, to the millisecond) and log every Welcome:\n"
        "                'Bot1 welcomed: player 1 from 127.0.0.1:40112', 'Bot1 welcomed back: ...' after a lost link\n"
        "  --version = print the version and end\n",
        static_cast<unsigned>(kel::kDefaultPort));
}

// "2027-01-03T19:05:01.123Z": when the server handled what a log line tells (--log-times).
std::string timeStamp() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
    const time_t seconds = static_cast<time_t>(ms / 1000);
    tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

// MS@S of --stall: whole numbers, MS from 1 and shorter than S seconds.
bool parseStall(const std::string& text, kel::testserver::Options& options) {
    const size_t at = text.find('@');
    if (at == std::string::npos) return false;
    const auto number = [](const std::string& digits, unsigned long& out) {
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
        out = std::stoul(digits);
        return out > 0;
    };
    unsigned long ms = 0, seconds = 0;
    if (!number(text.substr(0, at), ms) || !number(text.substr(at + 1), seconds) || ms >= seconds * 1000) return false;
    options.stallMs = static_cast<uint32_t>(ms);
    options.stallEverySeconds = static_cast<uint32_t>(seconds);
    return true;
}

// "250": milliseconds up to kMaxAnswerDelayMs; nullopt after a line on standard error.
std::optional<uint32_t> milliseconds(const char* option, const std::string& text) {
    uint32_t ms = 0;
    const auto [rest, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (ec == std::errc() && rest == text.data() + text.size() && !text.empty() && ms <= kMaxAnswerDelayMs) return ms;
    std::fprintf(stderr, "kel_testserver: %s needs milliseconds from 0 to %u, got \"%s\"\n", option,
                 static_cast<unsigned>(kMaxAnswerDelayMs), kel::printable(text).c_str());
    return std::nullopt;
}

// A whole number from `low` to `high`; nullopt after a line on standard error.
std::optional<uint32_t> whole(const char* option, const std::string& text, uint32_t low, uint32_t high) {
    uint32_t n = 0;
    const auto [rest, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc() && rest == text.data() + text.size() && !text.empty() && n >= low && n <= high) return n;
    std::fprintf(stderr, "kel_testserver: %s needs a whole number from %u to %u, got \"%s\"\n", option,
                 static_cast<unsigned>(low), static_cast<unsigned>(high), kel::printable(text).c_str());
    return std::nullopt;
}

// "25%", "12.5%" or "12.5": a share from 0 to 1; nullopt after a line on standard error.
std::optional<double> share(const char* option, const std::string& text) {
    const std::string number = text.ends_with('%') ? text.substr(0, text.size() - 1) : text;
    double percent = -1;
    const auto [rest, ec] = std::from_chars(number.data(), number.data() + number.size(), percent);
    if (ec == std::errc() && rest == number.data() + number.size() && percent >= 0 && percent <= 100) {
        return percent / 100;
    }
    std::fprintf(stderr, "kel_testserver: %s needs a per cent from 0 to 100, got \"%s\"\n", option,
                 kel::printable(text).c_str());
    return std::nullopt;
}

// "11:40": a type byte and a message length; nullopt after a line on standard error.
std::optional<kel::testserver::Options::CrashOn> crashOn(const std::string& text) {
    unsigned type = 0;
    size_t length = 0;
    const size_t colon = text.find(':');
    const char* end = text.data() + text.size();
    if (colon != std::string::npos) {
        const auto [typeEnd, typeError] = std::from_chars(text.data(), text.data() + colon, type);
        const auto [lengthEnd, lengthError] = std::from_chars(text.data() + colon + 1, end, length);
        if (typeError == std::errc() && typeEnd == text.data() + colon && type <= 255 && lengthError == std::errc() &&
            lengthEnd == end && length >= 1) {
            return kel::testserver::Options::CrashOn{static_cast<uint8_t>(type), length};
        }
    }
    std::fprintf(stderr, "kel_testserver: --crash-on needs TYPE:LENGTH, a type byte (0 to 255) and a length from 1, got \"%s\"\n",
                 kel::printable(text).c_str());
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    kel::testserver::Options options;
    options.port = kel::kDefaultPort;
    options.record = false;
    options.log = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
    long summaryEvery = 5;
    bool groundItems = false;
    bool coop = false;
    const char* filesDir = nullptr;
    const char* greeting = nullptr;
    long hostilePerSecond = 0;
    uint32_t worldRate = 0;
    uint32_t worldBytes = 300;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--port" && value) {
            const auto port = whole("--port", value, 0, 65535);
            if (!port) return 2;
            options.port = static_cast<uint16_t>(*port);
            ++i;
        } else if (arg == "--host" && value) {
            options.bindHost = value;
            ++i;
        } else if (arg == "--summary-every" && value) {
            const auto seconds = whole("--summary-every", value, 1, 86400);
            if (!seconds) return 2;
            summaryEvery = *seconds;
            ++i;
        } else if (arg == "--hostile" && value) {
            const auto perSecond = whole("--hostile", value, 0, kMaxHostilePerSecond);
            if (!perSecond) return 2;
            hostilePerSecond = *perSecond;
            ++i;
        } else if ((arg == "--world-rate" || arg == "--world-bytes") && value) {
            const bool rate = arg == "--world-rate";
            const auto n = whole(arg.c_str(), value, rate ? 0 : 1, rate ? kMaxWorldRate : kMaxWorldBytes);
            if (!n) return 2;
            (rate ? worldRate : worldBytes) = *n;
            ++i;
        } else if (arg == "--answer-delay" && value) {
            const auto ms = milliseconds("--answer-delay", value);
            if (!ms) return 2;
            options.answerDelayMs = *ms;
            ++i;
        } else if (arg == "--slower-per-client" && value) {
            const auto ms = milliseconds("--slower-per-client", value);
            if (!ms) return 2;
            options.answerDelayPerClientMs = *ms;
            ++i;
        } else if (arg == "--lose-answers" && value) {
            const auto lost = share("--lose-answers", value);
            if (!lost) return 2;
            options.loseAnswers = *lost;
            ++i;
        } else if (arg == "--slots" && value) {
            const auto slots = whole("--slots", value, 1, kel::testserver::Options::kMostPeers);
            if (!slots) return 2;
            options.slots = static_cast<uint16_t>(*slots);
            ++i;
        } else if (arg == "--receive-buffer" && value) {
            const auto kb = whole("--receive-buffer", value, 1, 1024 * 1024);
            if (!kb) return 2;
            options.receiveBufferKb = *kb;
            ++i;
        } else if (arg == "--crash-on" && value) {
            options.crashOn = crashOn(value);
            if (!options.crashOn) return 2;
            ++i;
        } else if (arg == "--greet" && value) {
            greeting = value;
            ++i;
        } else if (arg == "--files" && value) {
            filesDir = value;
            ++i;
        } else if (arg == "--stall" && value) {
            if (!parseStall(value, options)) {
                std::fprintf(stderr, "kel_testserver: --stall needs MS@S, whole numbers from 1 with MS under S seconds, "
                                     "got \"%s\"\n", kel::printable(value).c_str());
                return 2;
            }
            ++i;
        } else if (arg == "--coop") {
            options.welcomeFlags |= 0x04;
            coop = true;
        } else if (arg == "--challenge") {
            options.challengeOnWelcome = true;
        } else if (arg == "--ground-items") {
            groundItems = true;
        } else if (arg == "--log-times") {
            options.log = [](const std::string& line) { std::printf("%s %s\n", timeStamp().c_str(), line.c_str()); };
            options.logWelcomes = true;
        } else if (arg == "--version") {
            std::printf("kel_testserver " KEL_VERSION "\n");
            return 0;
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else {
            // One line that names the mistake; the whole usage would bury it.
            const bool valueMissing = std::find(std::begin(kValueOptions), std::end(kValueOptions), arg) !=
                                      std::end(kValueOptions);
            if (valueMissing) {
                std::fprintf(stderr, "kel_testserver: %s needs a value; kel_testserver --help lists the options\n",
                             arg.c_str());
            } else {
                std::fprintf(stderr, "kel_testserver: unknown argument '%s'; kel_testserver --help lists the options\n",
                             arg.c_str());
            }
            return 2;
        }
    }
    if (enet_initialize() != 0 || !kel::initCrypto()) return 1;
    // Written out after every slice of service: a write for each line would
    // cost a busy server more than its bots' messages.
    setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    kel::installInterruptHandler();

    kel::testserver::Server server(options);
    server.add(std::make_unique<kel::testserver::PlayFeature>(groundItems));
    if (coop) {
        server.add(std::make_unique<kel::testserver::CoopLobby>());
        server.add(std::make_unique<kel::testserver::CoopStoryFeature>());
    }
    if (greeting) server.add(std::make_unique<kel::testserver::GreetingFeature>(greeting));
    if (hostilePerSecond > 0) {
        server.add(std::make_unique<kel::testserver::HostileFeature>(static_cast<uint32_t>(hostilePerSecond),
                                                                     std::random_device{}()));
    }
    if (worldRate > 0) server.add(std::make_unique<kel::testserver::WorldChatterFeature>(worldRate, worldBytes));
    if (filesDir) {
        std::vector<kel::testserver::WebFile> files;
        std::vector<std::string> skipped;
        std::string error;
        if (!kel::testserver::loadWebFiles(filesDir, files, skipped, error)) {
            std::fprintf(stderr, "kel_testserver: %s\n", kel::printable(error).c_str());
            return 1;
        }
        for (const auto& path : skipped) {
            std::printf("kel_testserver: left out %s (path or size too large)\n", kel::printable(path).c_str());
        }
        uint64_t bytes = 0;
        for (const auto& f : files) bytes += f.content.size();
        std::printf("kel_testserver: %zu web UI files (%llu KB) from %s\n", files.size(),
                    static_cast<unsigned long long>(bytes / 1024), kel::printable(filesDir).c_str());
        server.add(std::make_unique<kel::testserver::WebFilesFeature>(std::move(files)));
    }
    errno = 0;
    if (!server.bind()) {
        // A host that names no address fails before any socket is made.
        std::fprintf(stderr, "kel_testserver: cannot listen on %s:%u (%s)\n", kel::printable(options.bindHost).c_str(),
                     static_cast<unsigned>(options.port), errno != 0 ? std::strerror(errno) : "no such address");
        return 1;
    }
    std::printf("kel_testserver listening on %s:%u\n", kel::printable(options.bindHost).c_str(),
                static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    const uint32_t interval = static_cast<uint32_t>((summaryEvery > 0 ? summaryEvery : 5) * 1000);
    kel::testserver::Server::Totals last;
    uint32_t elapsed = 0;
    while (!kel::stopRequested()) {
        // Short slices, so that Ctrl+C ends the server at once.
        server.serviceFor(100);
        std::fflush(stdout);
        if ((elapsed += 100) < interval) continue;
        elapsed = 0;
        const auto t = server.totals();
        std::printf("kel_testserver: %zu connected, %llu hellos in all; %llu messages (%llu player states) in the last %u s",
                    t.connected, static_cast<unsigned long long>(t.hellos),
                    static_cast<unsigned long long>(t.messages - last.messages),
                    static_cast<unsigned long long>(t.playerStates - last.playerStates), interval / 1000);
        if (options.loseAnswers > 0) {
            std::printf("; answers lost: %llu", static_cast<unsigned long long>(t.answersLost));
        }
        if (options.challengeOnWelcome) {
            std::printf("; identity answers: %llu valid, %llu invalid",
                        static_cast<unsigned long long>(t.signaturesValid),
                        static_cast<unsigned long long>(t.signaturesInvalid));
        }
        std::printf("\n");
        last = t;
    }
    server.stop();
    enet_deinitialize();
    std::printf("kel_testserver stopped\n");
    return 0;
}
