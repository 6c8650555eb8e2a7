#include "app/chaos_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>
#include <thread>

#include "chaos/chaos_log.h"
#include "chaos/replay.h"
#include "chaos/shrink.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/terminal_text.h"

namespace kel {
namespace {

// A chaos log larger than this is no log of ours (each bot writes 1 MiB at most).
constexpr uintmax_t kReplayFileMax = 256 * 1024 * 1024;

// What a server is given to end once a try is over, before it is killed.
constexpr auto kServerStopTime = std::chrono::seconds(5);
// The part of the replaying kel_bot's standard error that the shrink keeps:
// its lines about the replay come last.
constexpr size_t kTryErrorsMax = 64 * 1024;

// The text of a log line's format before its first value: what the shrink
// looks for in the standard error of the kel_bot that replays.
std::string_view lead(const char* format) {
    const std::string_view text(format);
    return text.substr(0, text.find('%'));
}

// Writes the whole file, every step checked; false with "cannot write PATH (why)".
bool writeFile(const std::string& path, const std::string& text, std::string& why) {
    errno = 0;
    FILE* file = std::fopen(path.c_str(), "w");
    bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    written = file && std::fclose(file) == 0 && written;
    if (!written) why = "cannot write " + printable(path) + " (" + std::strerror(errno ? errno : EIO) + ")";
    return written;
}

// A child process, started in a process group of its own when asked, with
// its standard input from /dev/null.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // False with the system's reason.
    bool start(const std::vector<std::string>& words, bool searchPath, bool ownGroup, int outFd, int errFd,
               std::string& why) {
        std::vector<char*> argv;
        for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
        if (ownGroup) {
            posix_spawnattr_setpgroup(&attributes, 0);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        }
        const int failed = searchPath ? posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ)
                                      : posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (failed != 0) {
            pid_ = -1;
            why = std::strerror(failed);
            return false;
        }
        group_ = ownGroup;
        return true;
    }
    // Whether it has ended. It stays unreaped until stop(), so that its
    // process id, and its group's, cannot name another process meanwhile.
    bool ended() {
        if (pid_ < 0) return true;
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
    }
    // Ends it (and its group) if it still runs: politely first when asked,
    // then for good after kServerStopTime; then reaps it.
    void stop(bool politely = false) {
        if (pid_ < 0) return;
        const pid_t target = group_ ? -pid_ : pid_;
        if (!ended() && politely) {
            kill(target, SIGTERM);
            const auto until = std::chrono::steady_clock::now() + kServerStopTime;
            while (!ended() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // What its group still holds, such as a port, goes with it.
        kill(target, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool group_ = false;
};

// One try of a shrink: a fresh server from the user's command, and a kel_bot
// that replays the first messages of the log to it.
class ShrinkTry {
public:
    ShrinkTry(const Settings& settings, std::string self, std::string tryPath)
        : settings_(settings), self_(std::move(self)), tryPath_(std::move(tryPath)) {}

    TryOutcome run(const std::string& prefix, std::string& why) {
        if (!writeFile(tryPath_, prefix, why)) return TryOutcome::Failed;
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        int errors[2] = {-1, -1};
        if (null < 0 || pipe2(errors, O_CLOEXEC) != 0) {
            why = std::strerror(errno);
            if (null >= 0) close(null);
            return TryOutcome::Failed;
        }
        Child server, bot;
        std::string botErrors;
        TryOutcome outcome = TryOutcome::Failed;
        if (!server.start(settings_.replayServer, true, true, null, null, why)) {
            why = "--replay-server: cannot start " + printable(settings_.replayServer[0]) + " (" + why + ")";
        } else if (!bot.start({self_, "--host", settings_.host, "--port", std::to_string(settings_.port), "--replay", tryPath_},
                              false, false, null, errors[1], why)) {
            why = "cannot start kel_bot " + printable(self_) + " (" + why + ")";
        } else {
            close(errors[1]);
            errors[1] = -1;
            outcome = watch(server, bot, errors[0], botErrors, why);
        }
        for (const int fd : {null, errors[0], errors[1]}) {
            if (fd >= 0) close(fd);
        }
        bot.stop();
        server.stop(true);
        return outcome;
    }

private:
    // Until the server ends after the replay began (it died), or the kel_bot
    // that replays ends and says how the server took it.
    static TryOutcome watch(Child& server, Child& bot, int errorsFd, std::string& botErrors, std::string& why) {
        bool open = true;
        // What the bot has written by now, waiting up to timeoutMs for the first of it.
        const auto take = [&](int timeoutMs) {
            pollfd readable{errorsFd, POLLIN, 0};
            while (open && poll(&readable, 1, timeoutMs) > 0) {
                char buffer[4096];
                const ssize_t got = read(errorsFd, buffer, sizeof buffer);
                if (got <= 0) {
                    open = false;
                    break;
                }
                botErrors.append(buffer, static_cast<size_t>(got));
                if (botErrors.size() > kTryErrorsMax) botErrors.erase(0, botErrors.size() - kTryErrorsMax);
                timeoutMs = 0;
            }
            if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        };
        for (;;) {
            take(20);
            if (stopRequested()) {
                why = "interrupted";
                return TryOutcome::Failed;
            }
            if (server.ended()) {
                // The bot said the replay began before it sent what killed the server.
                take(0);
                if (botErrors.find(lead(kReplayStartFormat)) != std::string::npos) return TryOutcome::Died;
                why = "the server ended before the replay began (does --replay-server start a server on the --host and "
                      "--port of kel_bot?)";
                return TryOutcome::Failed;
            }
            if (!bot.ended() || open) continue;
            if (botErrors.find(lead(kReplayFellSilentFormat)) != std::string::npos) return TryOutcome::Died;
            if (botErrors.find(lead(kReplayOutlivedFormat)) != std::string::npos ||
                botErrors.find(lead(kReplayLinkEndedFormat)) != std::string::npos) {
                return TryOutcome::Survived;
            }
            // Its last line says what went wrong.
            std::string_view said(botErrors);
            while (!said.empty() && said.back() == '\n') said.remove_suffix(1);
            if (const size_t cut = said.rfind('\n'); cut != std::string_view::npos) said.remove_prefix(cut + 1);
            why = "the replay did not run: " + (said.empty() ? std::string("kel_bot said nothing") : printable(said));
            return TryOutcome::Failed;
        }
    }

    const Settings& settings_;
    std::string self_;
    std::string tryPath_;
};

}  // namespace

bool prepareChaos(Settings& settings, std::string& error) {
    std::vector<BotSettings*> kinds = {&settings.bot};
    for (Persona& p : settings.personas) kinds.push_back(&p.bot);
    std::optional<uint64_t> drawn;
    for (BotSettings* bot : kinds) {
        if (bot->chaos.chaosRate <= 0.0f || bot->chaos.chaosSeed) continue;
        if (!drawn) {
            drawn = std::random_device{}() & 0x7FFFFFFFu;
            std::fprintf(stderr, "kel_bot: chaos seed %llu (--chaos-seed %llu sends the same messages again)\n",
                         static_cast<unsigned long long>(*drawn), static_cast<unsigned long long>(*drawn));
        }
        bot->chaos.chaosSeed = drawn;
    }
    if (!settings.replayShrinkPath.empty() && (settings.replayPath.empty() || settings.replayServer.empty())) {
        error = "kel_bot: --replay-shrink needs --replay FILE and --replay-server CMD";
        return false;
    }
    if (!settings.replayServer.empty() && settings.replayShrinkPath.empty()) {
        error = "kel_bot: --replay-server is for --replay-shrink OUT";
        return false;
    }
    if (settings.replayPath.empty()) return true;
    std::string text, why;
    if (!readRegularFile(settings.replayPath, kReplayFileMax, text, why)) {
        error = "kel_bot: --replay: cannot read " + settings.replayPath + " (" + why + ")";
        return false;
    }
    if (!parseChaosLog(text, settings.bot.chaos.replay, why)) {
        error = "kel_bot: --replay: " + settings.replayPath + " is no chaos log: " + why;
        return false;
    }
    if (!settings.replayShrinkPath.empty()) settings.replayLog = std::move(text);
    settings.botCount = 1;
    return true;
}

int runReplayShrink(const Settings& settings) {
    const std::string& text = settings.replayLog;
    std::string why;
    // The log's lines as they are, blank ones left out as the replay leaves them.
    const std::vector<ChaosLogLine> lines = chaosLogLines(text);
    const auto prefix = [&](size_t length) {
        std::string out;
        for (size_t i = 0; i < length; ++i) {
            out += lines[i].text;
            out += '\n';
        }
        return out;
    };
    char self[4096];
    const ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
    if (selfLength <= 0) {
        std::fprintf(stderr, "kel_bot: --replay-shrink: cannot find its own program (%s)\n", std::strerror(errno));
        return 1;
    }
    installInterruptHandler();
    const std::string tryPath = settings.replayShrinkPath + ".try";
    ShrinkTry attempt(settings, std::string(self, static_cast<size_t>(selfLength)), tryPath);
    size_t tries = 0;
    const ShrinkResult result = shortestKillingPrefix(lines.size(), [&](size_t length) {
        const TryOutcome outcome = attempt.run(prefix(length), why);
        const char* verdict = outcome == TryOutcome::Died       ? "the server died"
                              : outcome == TryOutcome::Survived ? "the server outlived them"
                                                                : why.c_str();
        std::fprintf(stderr, "kel_bot: --replay-shrink: try %zu, the first %zu of %zu messages: %s\n", ++tries, length,
                     lines.size(), verdict);
        return outcome;
    });
    std::remove(tryPath.c_str());
    if (result.stopped == TryOutcome::Failed) return 1;
    if (result.stopped == TryOutcome::Survived) {
        std::fprintf(stderr, "kel_bot: --replay-shrink: a fresh server outlived the whole log: nothing to shrink\n");
        return 1;
    }
    if (!writeFile(settings.replayShrinkPath, prefix(result.length), why)) {
        std::fprintf(stderr, "kel_bot: --replay-shrink: %s\n", why.c_str());
        return 1;
    }
    const ReplayMessage& last = settings.bot.chaos.replay[result.length - 1];
    std::fprintf(stderr,
                 "kel_bot: --replay-shrink: the first %zu of %zu messages kill a fresh server (%zu tries), in %s; the last of "
                 "them: type %u, %zu bytes, channel %u\n",
                 result.length, lines.size(), result.tries, printable(settings.replayShrinkPath).c_str(),
                 static_cast<unsigned>(last.bytes[0]), last.bytes.size(), static_cast<unsigned>(last.channel));
    return 0;
}

}  // namespace kel
