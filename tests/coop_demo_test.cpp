// The README's co-op example, run as the README shows it.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support.h"

namespace kel::test {
namespace {

// The search resumes one character after the start of each hit, so overlapping hits count too:
// "aa" in "aaa" gives 2.
int countOf(const std::string& text, const std::string& piece) {
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

TEST(CoopDemo, FourBotsGatherLoadTheLeadersSaveAndPlayTheStory) {
    // The script gets the folder that holds the bot binary, so the demo runs the programs of this
    // build.
    const std::string build = std::filesystem::path(KEL_BOT_BINARY).parent_path();
    // env reads the leading NAME=value arguments as environment variables and runs the rest, bash
    // with the script. The UDP port is picked fresh, so the demo does not depend on a fixed one
    // being free.
    BotProcess demo({"KEL_PORT=" + std::to_string(freeUdpPort()), "KEL_BUILD_DIR=" + build, "bash",
                     std::string(KEL_SOURCE_DIR) + "/scripts/coop_demo.sh"},
                    {0, 0}, "/usr/bin/env");
    ASSERT_EQ(demo.wait(90000), 0) << demo.output() << demo.errors();
    const std::string out = demo.output();
    // The counts are exact, so a line printed once too often fails as surely as one that never
    // came.
    EXPECT_EQ(countOf(out, "joins the lobby 1\n"), 3) << out;
    EXPECT_NE(out.find("[Leader] (leader) loads a save - sent 150000 bytes to the party\n"), std::string::npos) << out;
    for (const char* member : {"Member1", "Member2", "Member3"}) {
        const std::string name = std::string("[") + member + "] ";
        EXPECT_NE(out.find(name + "got the leader's save (150000 bytes, sha256 8cc57015...) - ready to load\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find(name + "coop: saved (party.sav, tag 7af7762db0ea)\n"), std::string::npos) << out;
    }
    EXPECT_EQ(countOf(out, "the lobby starts the game (load save slot lobby-1) - entering the world\n"), 4) << out;
    EXPECT_EQ(countOf(out, "coop GO: stage 1\n"), 4) << out;
    EXPECT_EQ(countOf(out, "coop VOTE DONE kind 2 'route_C1' -> 'right'\n"), 4) << out;
    // The leader's vote is logged with '$K' still in the key, while the decided vote above has
    // 'C1' in that place.
    EXPECT_NE(out.find("[Leader] coop: votes kind 2 'route_$K' -> 'left'\n"), std::string::npos) << out;
    // "from" names the leader's player id, which depends on who connected first.
    EXPECT_EQ(countOf(out, "coop EVENT #1 kind 3 (vote 0) 'bridge_down' 'Leader' at 100 200 300 from "), 4) << out;
    EXPECT_NE(out.find("coop: lobby 1 starts a saved game for 4 member(s)\n"), std::string::npos) << out;
    EXPECT_EQ(countOf(out, "kel_bot finished\n"), 2) << out;
}

}  // namespace
}  // namespace kel::test
