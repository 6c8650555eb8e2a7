// A newcomer's first commands: scripts/demo.sh, and the README's first run
// with the summary it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support.h"

namespace kel::test {
namespace {

// The stand-in on a free port, as a user starts it, once it listens.
struct StandIn {
    StandIn() : port(std::to_string(freeUdpPort())), process({"--port", port}, {0, 0}, KEL_TESTSERVER_BINARY) {
        EXPECT_TRUE(process.waitForOutput("kel_testserver listening on 127.0.0.1:" + port + "\n", 10000))
            << process.output() << process.errors();
    }
    ~StandIn() {
        process.interrupt();
        process.wait(10000);
    }
    std::string port;
    BotProcess process;
};

TEST(Demo, StopsWithOneLineWhenSomethingHoldsItsPort) {
    StandIn holder;
    const std::string build = std::filesystem::path(KEL_BOT_BINARY).parent_path();
    BotProcess demo({"KEL_PORT=" + holder.port, "KEL_BUILD_DIR=" + build, "bash",
                     std::string(KEL_SOURCE_DIR) + "/scripts/demo.sh"},
                    {0, 0}, "/usr/bin/env");
    EXPECT_EQ(demo.wait(30000), 1);
    EXPECT_EQ(demo.errors(), "demo: the server did not start: kel_testserver: cannot listen on 127.0.0.1:" + holder.port +
                                 " (Address already in use); KEL_PORT=PORT picks another port\n");
    // No bot ran against the server that holds the port.
    EXPECT_EQ(demo.output(), "");
    EXPECT_TRUE(holder.process.running());
}

// The label of a line of the summary, with its indentation: a table's row up to
// the gap before its columns, any other line up to its first ": " or figure.
std::string labelOf(const std::string& line) {
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) return "";
    const size_t gap = line.find("  ", indent);
    if (gap != std::string::npos) return line.substr(0, gap);
    size_t end = line.find(": ", indent);
    for (size_t at = indent; at + 1 < std::min(end, line.size()); ++at) {
        if (line[at] == ' ' && std::isdigit(static_cast<unsigned char>(line[at + 1]))) {
            end = at;
            break;
        }
    }
    return line.substr(0, end);
}

TEST(FirstRun, SummaryLinesAreLabelledByTheirRowNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"kel_bot summary: 20 bots, 10.2 s", "kel_bot summary"},
        {"  bots that were welcomed 20, entered the world 20", "  bots that were welcomed"},
        {"  rejections: code 3: 5", "  rejections"},
        {"  times (ms)                    count      p50", "  times (ms)"},
        {"    stall: longest silence        0        -", "    stall: longest silence"},
        {"    unanswered 0", "    unanswered"},
        {"  identity answers 0; web UI files 0 ok", "  identity answers"},
    };
    for (const auto& [line, label] : cases) EXPECT_EQ(labelOf(line), label) << line;
}

std::vector<std::string> labelsOf(const std::vector<std::string>& lines) {
    std::vector<std::string> labels;
    for (const std::string& line : lines) labels.push_back(labelOf(line));
    return labels;
}

// The README's sample summary has the rows, in order, that the run it names
// prints: a row added to the summary fails here until the README shows it.
TEST(FirstRun, TheReadmeSampleHasTheRowsOfARealSummary) {
    std::ifstream in(std::string(KEL_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<std::string> readme = splitLines(text.str());
    std::vector<std::string> sample;
    for (size_t i = 0; i < readme.size(); ++i) {
        if (!readme[i].starts_with("kel_bot summary: ") || i == 0 || readme[i - 1] != "```") continue;
        for (size_t j = i; j < readme.size() && readme[j] != "```"; ++j) sample.push_back(readme[j]);
        break;
    }
    ASSERT_GT(sample.size(), 10u) << "no sample summary in README.md";

    StandIn server;
    // The README's first run: build/kel_bot --count 20 --seconds 10 --summary.
    const RunResult run = runBot({"--port", server.port, "--count", "20", "--seconds", "10", "--summary"}, 60000);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> summary = splitLines(run.err);
    while (!summary.empty() && !summary.front().starts_with("kel_bot summary: ")) summary.erase(summary.begin());
    EXPECT_EQ(labelsOf(sample), labelsOf(summary)) << run.err;
}

}  // namespace
}  // namespace kel::test
