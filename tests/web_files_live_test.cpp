// Web UI files as a running bot meets them: the stand-in server's folder
// downloaded in many chunks, the request without --files, chunks out of order,
// a BAD file, and the manifest limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>

#include "protocol/digest.h"
#include "protocol/messages/web_files_messages.h"
#include "tests/fixtures.h"
#include "tests/support.h"
#include "testserver/web_files.h"

namespace kel::test {
namespace {

// 300000 + 70000 bytes in 10 + 3 chunks, an empty file, and one whose path a
// manifest cannot carry.
void fillWebFolder(const TempFolder& folder) {
    folder.write("a.bin", randomBytes(300000, 1));
    folder.write("sub/b.txt", randomBytes(70000, 2));
    folder.write("empty", "");
    folder.write("long/" + std::string(236, 'p'), "x");
}

std::vector<testserver::WebFile> loadFolder(const TempFolder& folder) {
    std::vector<testserver::WebFile> files;
    std::vector<std::string> skipped;
    std::string error;
    EXPECT_TRUE(testserver::loadWebFiles(folder.path, files, skipped, error)) << error;
    EXPECT_EQ(skipped, std::vector<std::string>{"long/" + std::string(236, 'p')});
    return files;
}

LiveServer serving(std::vector<testserver::WebFile> files) {
    std::vector<std::unique_ptr<testserver::Feature>> features;
    features.push_back(std::make_unique<testserver::WebFilesFeature>(std::move(files)));
    return LiveServer({}, std::move(features));
}

std::vector<uint8_t> requestBytes(std::vector<uint32_t> indexes) {
    return bytesOf(encode(FileRequest{.indexes = std::move(indexes)}));
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

const char* const kScriptLines =
    "[F] client script kel_testserver/hello.lua (35 bytes)\n"
    "[F] client script kel_testserver/ui.lua (49 bytes)\n"
    "[F] client scripts done\n";

TEST(WebFilesLive, DownloadsTheServersFolderInManyChunksAndChecksIt) {
    TempFolder folder;
    fillWebFolder(folder);
    auto files = loadFolder(folder);
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f.path);
    ASSERT_EQ(paths, (std::vector<std::string>{"a.bin", "empty", "sub/b.txt"}));
    EXPECT_EQ(files[2].digest, sha256(files[2].content.data(), files[2].content.size()));

    LiveServer live = serving(std::move(files));
    BotProcess bot({"--port", live.port(), "--name", "F", "--files", "--seconds", "10"});
    ASSERT_TRUE(bot.waitForOutput("[F] web UI files: 3 ok", 10000)) << bot.output();
    const std::string out = bot.output();
    EXPECT_NE(out.find(std::string(kScriptLines) + "[F] web UI files: 3 in the manifest - downloading all\n"),
              std::string::npos)
        << out;
    // 370000 bytes are 361 KB.
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\n\[F\] web UI files: 3 ok, 0 bad, 361 KB in [0-9]+ ms\n)")))
        << out;
    const auto requests = live.received(msg::FileRequest);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].bytes, requestBytes({0, 1, 2}));
    EXPECT_TRUE(requests[0].reliable);
    EXPECT_EQ(requests[0].channel, 0);
    EXPECT_TRUE(hasLine(live.server.logLines(), "web UI files: sent 3 files (361 KB) to F"));
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
}

// After a resume the server offers its files again: each download's line
// counts its own three files, the run's figures all six.
TEST(WebFilesLive, ADownloadAfterAResumeCountsItsOwnFiles) {
    TempFolder folder;
    fillWebFolder(folder);
    LiveServer live = serving(loadFolder(folder));
    TempFile json("");
    const RunResult r = runBot({"--port", live.port(), "--name", "F", "--files", "--drop-link", "1:1", "--seconds", "4",
                                "--summary-json", json.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::regex line(R"(\[F\] web UI files: (\d+) ok, (\d+) bad, (\d+) KB in [0-9]+ ms\n)");
    std::vector<std::string> counts;
    for (auto m = std::sregex_iterator(r.out.begin(), r.out.end(), line); m != std::sregex_iterator(); ++m) {
        counts.push_back((*m)[1].str() + " " + (*m)[2].str() + " " + (*m)[3].str());
    }
    EXPECT_EQ(counts, (std::vector<std::string>{"3 0 361", "3 0 361"})) << r.out;
    EXPECT_NE(r.out.find("[F] connects again with the resume token\n"), std::string::npos) << r.out;
    const RunSummary s = readFigures(json.path());
    EXPECT_EQ(s.fleet.filesOk, 6u);
    EXPECT_EQ(s.fleet.filesBad, 0u);
    EXPECT_EQ(s.fleet.fileBytes, 2u * 370000);
}

TEST(WebFilesLive, WithoutFilesTheRequestAsksForNone) {
    TempFolder folder;
    fillWebFolder(folder);
    LiveServer live = serving(loadFolder(folder));
    const RunResult r = runBot({"--port", live.port(), "--name", "F", "--seconds", "3"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find(std::string(kScriptLines) + "[F] web UI files: 3 in the manifest - not downloaded\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find(" ok, "), std::string::npos) << r.out;
    const auto requests = live.received(msg::FileRequest);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].bytes, requestBytes({}));
    const auto log = live.server.logLines();
    EXPECT_TRUE(hasLine(log, "web UI files: F asks for 0 of 3"));
    for (const auto& line : log) EXPECT_EQ(line.find("sent"), std::string::npos) << line;
}

TEST(WebFilesLive, ChunkOutOfOrderAndBadFile) {
    LiveServer live;
    BotProcess bot({"--port", live.port(), "--name", "O", "--files", "--seconds", "10"});
    const uint32_t id = live.clientId("O");
    ASSERT_NE(id, 0u);
    const std::string x = randomBytes(40000, 3), y = randomBytes(100, 4);
    Digest wrong = sha256(y.data(), y.size());
    wrong[0] ^= 0x80;
    live.server.send(id, bytesOf(encode(FileManifest{.entries = {{"x.bin", 40000, sha256(x.data(), x.size())},
                                                                  {"y.txt", 100, wrong}}})));
    ASSERT_TRUE(live.waitForCount(msg::FileRequest, 1, 10000, id));
    for (const FileChunk& c : {FileChunk{0, 32768, x.substr(32768)}, FileChunk{1, 0, y}, FileChunk{0, 0, x.substr(0, 32768)},
                               FileChunk{0, 32768, x.substr(32768)}})
        live.server.send(id, bytesOf(encode(c)));

    ASSERT_TRUE(bot.waitForOutput("[O] web UI files: 1 ok", 10000)) << bot.output();
    const std::string out = bot.output();
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\[O\] web UI files: 2 in the manifest - downloading all\n)"
                                                  R"(\[O\] file x\.bin: chunk out of order\n)"
                                                  R"(\[O\] file y\.txt: BAD \(100 of 100 bytes or wrong SHA-256\)\n)"
                                                  R"(\[O\] web UI files: 1 ok, 1 bad, 39 KB in [0-9]+ ms\n)")))
        << out;
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
}

FileManifest manifestOf(uint32_t count) {
    FileManifest m;
    for (uint32_t i = 0; i < count; ++i) m.entries.push_back({"f" + std::to_string(i), 1, {}});
    return m;
}

TEST(WebFilesLive, ManifestOf5000IsAnsweredAndOf5001Ignored) {
    LiveServer live;
    BotProcess bot({"--port", live.port(), "--name", "M", "--files", "--seconds", "10"});
    const uint32_t id = live.clientId("M");
    ASSERT_NE(id, 0u);
    live.server.send(id, bytesOf(encode(manifestOf(5001))));
    live.server.send(id, bytesOf(encode(manifestOf(5000))));

    ASSERT_TRUE(bot.waitForOutput("in the manifest", 10000)) << bot.output();
    ASSERT_TRUE(live.waitForCount(msg::FileRequest, 1, 10000, id));
    std::vector<uint32_t> all(5000);
    for (uint32_t i = 0; i < 5000; ++i) all[i] = i;
    EXPECT_EQ(live.received(msg::FileRequest)[0].bytes, requestBytes(all));
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
    const std::string out = bot.output();
    const size_t line = out.find("[M] web UI files: 5000 in the manifest - downloading all\n");
    EXPECT_NE(line, std::string::npos) << out;
    EXPECT_EQ(out.find("in the manifest"), out.rfind("in the manifest")) << out;
    EXPECT_EQ(live.received(msg::FileRequest).size(), 1u);
}

TEST(WebFilesLive, TheServerProgramServesAFolder) {
    TempFolder folder;
    fillWebFolder(folder);
    const std::string port = std::to_string(freeUdpPort());
    BotProcess server({"--port", port, "--files", folder.path}, {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(server.waitForOutput("listening", 5000)) << server.errors();
    EXPECT_EQ(server.output(), "kel_testserver: left out long/" + std::string(236, 'p') +
                                   " (path or size too large)\n"
                                   "kel_testserver: 3 web UI files (361 KB) from " + folder.path + "\n"
                                   "kel_testserver listening on 127.0.0.1:" + port + "\n");
    BotProcess bot({"--port", port, "--files", "--seconds", "10"});
    ASSERT_TRUE(bot.waitForOutput(" ms\n", 10000)) << bot.output();
    EXPECT_TRUE(std::regex_search(bot.output(), std::regex(R"(\[Bot\] web UI files: 3 ok, 0 bad, 361 KB in [0-9]+ ms\n)")))
        << bot.output();
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
    server.interrupt();
    EXPECT_EQ(server.wait(5000), 0);

    BotProcess missing({"--files", folder.path + "/none"}, {0, 0}, KEL_TESTSERVER_BINARY);
    EXPECT_EQ(missing.wait(5000), 1);
    EXPECT_EQ(missing.errors(), "kel_testserver: " + folder.path + "/none is not a folder\n");
}

}  // namespace
}  // namespace kel::test
