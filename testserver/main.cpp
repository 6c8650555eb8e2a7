// kel_testserver: a stand-in kel_server to try the bots against. It welcomes
// every Hello, answers the server-list query, logs what the bots do and prints
// a short summary.
#include <enet/enet.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <memory>
#include <string>

#include "platform/signals.h"
#include "protocol/digest.h"
#include "protocol/version.h"
#include "testserver/coop_lobby.h"
#include "testserver/coop_story.h"
#include "testserver/hostile.h"
#include "testserver/play.h"
#include "testserver/server.h"
#include "testserver/web_files.h"

namespace {

void usage(FILE* out) {
    std::fprintf(out,
        "kel_testserver - a stand-in kel_server for kel_bot\n"
        "  kel_testserver [--host 127.0.0.1] [--port %u] [--coop] [--challenge] [--ground-items] [--files DIR]\n"
        "                 [--hostile N] [--summary-every 5] [--stall MS@S]\n"
        "  --coop = a co-op server with lobbies: bots create, join and leave them; the leader's confirm takes once\n"
        "           every member is ready; the start waits until every other member holds the leader's uploaded save;\n"
        "           playing lobbies get a party state every second and each member is asked for a hero snapshot;\n"
        "           the story (the party is every welcomed bot): it waits at the cutscene until all hold and votes\n"
        "           until all voted; story events are numbered for all, resyncs sent again, conversations keyed C1, C2...\n"
        "  --challenge = send every bot an identity challenge and verify it\n"
        "  --ground-items = keep the items the bots drop: announce them to every bot, let the bots move and take them\n"
        "  --hostile N = a broken server: send every bot in the world N random, cut and oversized messages a second\n"
        "                (every type byte, all channels, texts with terminal escapes and forged log lines)\n"
        "  --files DIR = on every Welcome send two client scripts and a manifest of the files under DIR (with its\n"
        "                subfolders) as the web UI files, and send the files a bot asks for\n"
        "  --stall MS@S = fall silent for MS milliseconds every S seconds: the whole server sleeps, nothing is\n"
        "                 received, acknowledged or sent meanwhile (a server that blocks or collects its garbage)\n"
        "  --version = print the version and end\n",
        static_cast<unsigned>(kel::kDefaultPort));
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
    long hostilePerSecond = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--port" && value) {
            options.port = static_cast<uint16_t>(std::strtoul(value, nullptr, 10));
            ++i;
        } else if (arg == "--host" && value) {
            options.bindHost = value;
            ++i;
        } else if (arg == "--summary-every" && value) {
            summaryEvery = std::strtol(value, nullptr, 10);
            ++i;
        } else if (arg == "--hostile" && value) {
            hostilePerSecond = std::strtol(value, nullptr, 10);
            ++i;
        } else if (arg == "--files" && value) {
            filesDir = value;
            ++i;
        } else if (arg == "--stall" && value) {
            if (!parseStall(value, options)) {
                std::fprintf(stderr, "kel_testserver: --stall needs MS@S, whole numbers from 1 with MS under S seconds, "
                                     "got \"%s\"\n", value);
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
        } else if (arg == "--version") {
            std::printf("kel_testserver " KEL_VERSION "\n");
            return 0;
        } else {
            const bool help = arg == "--help" || arg == "-h";
            usage(help ? stdout : stderr);
            return help ? 0 : 2;
        }
    }
    if (enet_initialize() != 0 || !kel::initCrypto()) return 1;
    setvbuf(stdout, nullptr, _IONBF, 0);
    kel::installInterruptHandler();

    kel::testserver::Server server(options);
    server.add(std::make_unique<kel::testserver::PlayFeature>(groundItems));
    if (coop) {
        server.add(std::make_unique<kel::testserver::CoopLobby>());
        server.add(std::make_unique<kel::testserver::CoopStoryFeature>());
    }
    if (hostilePerSecond > 0) {
        server.add(std::make_unique<kel::testserver::HostileFeature>(static_cast<uint32_t>(hostilePerSecond),
                                                                     std::random_device{}()));
    }
    if (filesDir) {
        std::vector<kel::testserver::WebFile> files;
        std::vector<std::string> skipped;
        std::string error;
        if (!kel::testserver::loadWebFiles(filesDir, files, skipped, error)) {
            std::fprintf(stderr, "kel_testserver: %s\n", error.c_str());
            return 1;
        }
        for (const auto& path : skipped) std::printf("kel_testserver: left out %s (path or size too large)\n", path.c_str());
        uint64_t bytes = 0;
        for (const auto& f : files) bytes += f.content.size();
        std::printf("kel_testserver: %zu web UI files (%llu KB) from %s\n", files.size(),
                    static_cast<unsigned long long>(bytes / 1024), filesDir);
        server.add(std::make_unique<kel::testserver::WebFilesFeature>(std::move(files)));
    }
    if (!server.bind()) {
        std::fprintf(stderr, "kel_testserver: cannot listen on %s:%u (%s)\n", options.bindHost.c_str(),
                     static_cast<unsigned>(options.port), std::strerror(errno));
        return 1;
    }
    std::printf("kel_testserver listening on %s:%u\n", options.bindHost.c_str(), static_cast<unsigned>(server.port()));
    const uint32_t interval = static_cast<uint32_t>((summaryEvery > 0 ? summaryEvery : 5) * 1000);
    kel::testserver::Server::Totals last;
    uint32_t elapsed = 0;
    while (!kel::stopRequested()) {
        // Short slices, so that Ctrl+C ends the server at once.
        server.serviceFor(100);
        if ((elapsed += 100) < interval) continue;
        elapsed = 0;
        const auto t = server.totals();
        std::printf("kel_testserver: %zu connected, %llu hellos in all; %llu messages (%llu player states) in the last %u s",
                    t.connected, static_cast<unsigned long long>(t.hellos),
                    static_cast<unsigned long long>(t.messages - last.messages),
                    static_cast<unsigned long long>(t.playerStates - last.playerStates), interval / 1000);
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
