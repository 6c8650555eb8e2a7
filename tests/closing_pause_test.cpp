// The closing pause, on a real terminal: `script` gives kel_bot a pseudo-terminal,
// and setsid makes it lead its own session, as when a terminal window starts it.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

// Runs a shell command inside `script`; Enter is typed after two seconds.
std::string onTerminal(const std::string& command) {
    const std::string line = "(sleep 2; echo) | timeout 30 script -qec '" + command + "' /dev/null";
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return "popen failed";
    std::string out;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

TEST(ClosingPause, OnlyWhenTheBotOwnsItsTerminalAndWasNotInterrupted) {
    LiveServer live;
    const std::string bot = std::string(KEL_BOT_BINARY) + " --port " + live.port();
    struct Case {
        const char* what;
        std::string command;
        bool prompt;
        bool seen;  // the bot's own output reaches the terminal
    };
    const Case cases[] = {
        {"own session", "setsid -w " + bot + " --seconds 1", true, true},
        {"from a shell", bot + " --seconds 1; true", false, true},
        {"redirected", "setsid -w " + bot + " --seconds 1 > /dev/null; echo done", false, false},
        // Interrupted once it catches SIGINT: a background job starts with
        // SIGINT ignored, so a signal before that would be lost.
        {"interrupted",
         "setsid " + bot + " & p=$!; for i in $(seq 300); do m=$(grep ^SigCgt /proc/$p/status | cut -f2); "
         "[ $((0x$m & 2)) -ne 0 ] && break; sleep 0.1; done; kill -INT $p; wait",
         false, true},
    };
    for (const Case& c : cases) {
        const std::string out = onTerminal(c.command);
        EXPECT_EQ(out.find("Press Enter to close...") != std::string::npos, c.prompt) << c.what << ":\n" << out;
        EXPECT_EQ(out.find("kel_bot finished\r\n") != std::string::npos, c.seen) << c.what << ":\n" << out;
        if (c.prompt) {
            EXPECT_NE(out.find("kel_bot finished\r\nPress Enter to close..."), std::string::npos) << out;
        }
    }
}

}  // namespace
}  // namespace kel::test
