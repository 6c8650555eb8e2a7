// Client scripts and web UI files, handler by handler: the lines they log,
// the request a manifest gets, and how chunks make, check and count files.
#include <gtest/gtest.h>

#include "protocol/digest.h"
#include "protocol/messages/web_files_messages.h"
#include "stats/summary.h"
#include "tests/fixtures.h"

namespace kel::test {
namespace {

std::string bytes(size_t n, char fill) { return std::string(n, fill); }

FileManifest::Entry entryFor(const std::string& path, const std::string& content) {
    return {path, static_cast<uint32_t>(content.size()), sha256(content.data(), content.size())};
}

std::vector<uint8_t> manifest(std::vector<FileManifest::Entry> entries) {
    return bytesOf(encode(FileManifest{.entries = std::move(entries)}));
}

std::vector<uint8_t> chunk(uint32_t index, uint32_t offset, std::string data) {
    return bytesOf(encode(FileChunk{.index = index, .offset = offset, .data = std::move(data)}));
}

// A packet of `type` with the given body bytes, for bodies no layout would write.
std::vector<uint8_t> raw(uint8_t type, const Writer& body) {
    Writer out(type);
    const auto fields = body.bytes().subspan(1);
    out.writeRaw(fields.data(), fields.size());
    return bytesOf(out);
}

TEST(WebFilesTest, ClientScriptLines) {
    Writer tooLong(0);
    tooLong.writeString("big.lua", 100);
    tooLong.writeU32(524289);
    tooLong.writeRaw(bytes(524289, 's').data(), 524289);
    Writer nameOnly(0);
    nameOnly.writeString("cut.lua", 100);
    const struct {
        const char* what;
        std::vector<uint8_t> packet;
        std::string line;
    } cases[] = {
        {"a script", bytesOf(encode(ClientScript{"init.lua", "print()"})), "[Bot1] client script init.lua (7 bytes)\n"},
        {"the largest script", bytesOf(encode(ClientScript{"max.lua", bytes(524288, 'x')})),
         "[Bot1] client script max.lua (524288 bytes)\n"},
        {"an empty script", bytesOf(encode(ClientScript{"empty.lua", ""})), "[Bot1] client script empty.lua (0 bytes)\n"},
        {"a script over the maximum", raw(msg::ClientScript, tooLong), "[Bot1] client script big.lua (0 bytes)\n"},
        {"cut after the name", raw(msg::ClientScript, nameOnly), "[Bot1] client script cut.lua (0 bytes)\n"},
        {"no fields", {msg::ClientScript}, "[Bot1] client script  (0 bytes)\n"},
        {"all scripts sent", {msg::ClientScriptsDone}, "[Bot1] client scripts done\n"},
    };
    for (const auto& c : cases) {
        BotHarness h;
        h.receive(c.packet);
        EXPECT_EQ(h.log(), c.line) << c.what;
        EXPECT_TRUE(h.sink.packets.empty()) << c.what;
    }
}

TEST(WebFilesTest, ManifestIsAnsweredOnlyWhenWhole) {
    const std::vector<uint8_t> noFiles{msg::FileRequest, 0, 0, 0, 0};
    const auto twoEntries = manifest({entryFor("index.html", "<html>"), entryFor("css/site.css", "body{}")});
    Writer tooMany(0);
    tooMany.writeU32(5001);
    Writer shortCount(0);
    shortCount.writeU16(1);
    Writer cutInSecond(0);
    cutInSecond.writeU32(2);
    cutInSecond.writeString("first.js", 240);
    cutInSecond.writeU32(10);
    cutInSecond.writeRaw(bytes(32, 'd').data(), 32);
    cutInSecond.writeString("second.js", 240);
    Writer longPath(0);
    longPath.writeU32(1);
    longPath.writeString(bytes(241, 'p'), 241);
    longPath.writeU32(1);
    longPath.writeRaw(bytes(32, 'd').data(), 32);

    const struct {
        const char* what;
        bool downloadFiles;
        std::vector<uint8_t> packet;
        std::vector<uint8_t> request;  // empty: no reply
        std::string line;
        std::vector<std::string> paths;  // the entries afterwards
        uint64_t pending, startMs;
    } cases[] = {
        {"two files, --files", true, twoEntries, {msg::FileRequest, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
         "[Bot1] web UI files: 2 in the manifest - downloading all\n", {"index.html", "css/site.css"}, 2, 4000},
        {"two files", false, twoEntries, noFiles, "[Bot1] web UI files: 2 in the manifest - not downloaded\n",
         {"index.html", "css/site.css"}, 7, 5},
        {"no files, --files", true, manifest({}), noFiles, "[Bot1] web UI files: 0 in the manifest - downloading all\n",
         {}, 0, 4000},
        {"over 5000 entries", true, raw(msg::FileManifest, tooMany), {}, "", {"old.txt"}, 7, 5},
        {"count cut short", true, raw(msg::FileManifest, shortCount), {}, "", {"old.txt"}, 7, 5},
        {"no fields", true, {msg::FileManifest}, {}, "", {"old.txt"}, 7, 5},
        {"cut inside an entry", true, raw(msg::FileManifest, cutInSecond), {}, "", {"first.js", "second.js"}, 7, 5},
        {"path over 240 bytes", true, raw(msg::FileManifest, longPath), {}, "", {""}, 7, 5},
    };
    for (const auto& c : cases) {
        BotHarness h;
        h.settings.webFiles.downloadFiles = c.downloadFiles;
        h.bot.webFiles.entries.resize(1);
        h.bot.webFiles.entries[0].path = "old.txt";
        h.bot.webFiles.pending = 7;
        h.bot.webFiles.startMs = 5;
        h.receive(c.packet, 4000);
        EXPECT_EQ(h.log(), c.line) << c.what;
        if (c.request.empty()) {
            EXPECT_TRUE(h.sink.packets.empty()) << c.what;
        } else {
            ASSERT_EQ(h.sink.packets.size(), 1u) << c.what;
            EXPECT_EQ(h.sink.packets[0].bytes, c.request) << c.what;
            EXPECT_EQ(h.sink.packets[0].channel, 0) << c.what;
            EXPECT_EQ(h.sink.packets[0].flags, kReliable) << c.what;
        }
        std::vector<std::string> paths;
        for (const auto& e : h.bot.webFiles.entries) paths.push_back(e.path);
        EXPECT_EQ(paths, c.paths) << c.what;
        EXPECT_EQ(h.bot.webFiles.pending, c.pending) << c.what;
        EXPECT_EQ(h.bot.webFiles.startMs, c.startMs) << c.what;
    }
}

// Downloading no files takes no time, also in the run's figures (the end of
// an earlier download must not be taken for this one's).
TEST(WebFilesTest, AnEmptyManifestIsADownloadDoneAtOnce) {
    for (const uint64_t earlierEnd : {uint64_t{0}, uint64_t{1000}}) {
        BotHarness h;
        h.settings.webFiles.downloadFiles = true;
        h.bot.webFiles.doneMs = earlierEnd;
        h.receive(manifest({}), 4000);
        std::vector<BotRecord> bots;
        bots.push_back(std::move(h.bot));
        EXPECT_EQ(countFleet(bots, 9000).fileMs, 0u) << earlierEnd;
    }
}

struct Step {
    uint64_t now;
    std::vector<uint8_t> packet;
};

TEST(WebFilesTest, ChunksMakeCheckAndCountFiles) {
    const std::string big = bytes(32768, 'a') + bytes(7232, 'b');  // 40000 bytes
    const std::string head = big.substr(0, 32768), tail = big.substr(32768);
    const std::string small = bytes(100, 's');
    const std::string almostKb = bytes(1023, 'k');
    auto wrongDigest = [](FileManifest::Entry e) {
        e.digest[31] ^= 1;
        return e;
    };
    const struct {
        const char* what;
        bool downloadFiles;
        std::vector<Step> steps;
        std::string log;  // after the manifest's line
        uint64_t ok, bad, pending, bytes;
    } cases[] = {
        {"two chunks in order", true,
         {{1000, manifest({entryFor("a.bin", big)})}, {1100, chunk(0, 0, head)}, {1250, chunk(0, 32768, tail)}},
         "[Bot1] web UI files: 1 ok, 0 bad, 39 KB in 250 ms\n", 1, 0, 0, 40000},
        {"the same two the other way round", true,
         {{1000, manifest({entryFor("a.bin", big)})}, {1100, chunk(0, 32768, tail)}, {1250, chunk(0, 0, head)}},
         "[Bot1] file a.bin: chunk out of order\n", 0, 0, 1, 32768},
        {"exact size, wrong digest", true,
         {{1000, manifest({wrongDigest(entryFor("s.txt", small))})}, {1000, chunk(0, 0, small)}},
         "[Bot1] file s.txt: BAD (100 of 100 bytes or wrong SHA-256)\n"
         "[Bot1] web UI files: 0 ok, 1 bad, 0 KB in 0 ms\n",
         0, 1, 0, 100},
        {"1023 bytes are 0 KB", true, {{1000, manifest({entryFor("k", almostKb)})}, {1007, chunk(0, 0, almostKb)}},
         "[Bot1] web UI files: 1 ok, 0 bad, 0 KB in 7 ms\n", 1, 0, 0, 1023},
        {"the summary waits for the last file", true,
         {{1000, manifest({entryFor("s.txt", small), entryFor("empty", "")})},
          {1010, chunk(1, 0, "")},
          {1020, chunk(0, 0, small)}},
         "[Bot1] web UI files: 2 ok, 0 bad, 0 KB in 20 ms\n", 2, 0, 0, 100},
        {"ignored chunks", true,
         {{1000, manifest({entryFor("s.txt", small)})},
          {1000, chunk(1, 0, small)},
          {1000, {msg::FileChunk, 0, 0, 0, 0, 0, 0, 0}},
          {1000, raw(msg::FileChunk, [] {
               Writer w(0);
               w.writeU32(0);
               w.writeU32(0);
               w.writeU32(32769);
               w.writeRaw(bytes(32769, 'x').data(), 32769);
               return w;
           }())}},
         "", 0, 0, 1, 0},
        // Mended: each download's line counts its own files; the run's counts go on.
        {"counts go on across manifests", true,
         {{1000, manifest({entryFor("s.txt", small)})},
          {1010, chunk(0, 0, small)},
          {2000, manifest({entryFor("k", almostKb), entryFor("s.txt", small)})},
          {2010, chunk(1, 0, small)},
          {2030, chunk(0, 0, almostKb)}},
         "[Bot1] web UI files: 1 ok, 0 bad, 0 KB in 10 ms\n"
         "[Bot1] web UI files: 2 in the manifest - downloading all\n"
         "[Bot1] web UI files: 2 ok, 0 bad, 1 KB in 30 ms\n",
         3, 0, 0, 1223},
        // Mended: past its size a file is BAD again with every in-order chunk,
        // but the pending count does not follow it.
        {"chunks past the size", true,
         {{1000, manifest({entryFor("a.bin", big)})},
          {1000, chunk(0, 0, head)},
          {1040, chunk(0, 32768, head)},
          {1050, chunk(0, 40000, tail)},
          {1060, chunk(0, 65536, head)}},
         "[Bot1] file a.bin: BAD (65536 of 40000 bytes or wrong SHA-256)\n"
         "[Bot1] web UI files: 0 ok, 1 bad, 64 KB in 40 ms\n"
         "[Bot1] file a.bin: chunk out of order\n"
         "[Bot1] file a.bin: BAD (98304 of 40000 bytes or wrong SHA-256)\n",
         0, 2, 0, 98304},
        {"a complete file gets one more chunk", true,
         {{1000, manifest({entryFor("s.txt", small), entryFor("k", almostKb)})},
          {1000, chunk(0, 0, small)},
          {1000, chunk(0, 100, "xyz")}},
         "[Bot1] file s.txt: BAD (103 of 100 bytes or wrong SHA-256)\n", 1, 1, 1, 103},
        // Mended: a file nobody asked for completes without touching the pending count.
        {"chunks without --files", false,
         {{1000, manifest({entryFor("s.txt", small)})}, {1000, chunk(0, 0, small)}, {1000, chunk(0, 100, "x")}},
         "[Bot1] file s.txt: BAD (101 of 100 bytes or wrong SHA-256)\n", 1, 1, 0, 101},
    };
    for (const auto& c : cases) {
        BotHarness h;
        h.settings.webFiles.downloadFiles = c.downloadFiles;
        for (const Step& s : c.steps) h.receive(s.packet, s.now);
        const std::string log = h.log();
        const size_t afterManifest = log.find('\n') + 1;
        EXPECT_EQ(log.substr(afterManifest), c.log) << c.what;
        EXPECT_EQ(h.bot.webFiles.total.ok, c.ok) << c.what;
        EXPECT_EQ(h.bot.webFiles.total.bad, c.bad) << c.what;
        EXPECT_EQ(h.bot.webFiles.pending, c.pending) << c.what;
        EXPECT_EQ(h.bot.webFiles.total.bytes, c.bytes) << c.what;
    }
}

// A download cut short by a lost link and asked for again after the resume:
// its line counts the files of its own manifest, while the run's figures
// count every file and the time of both downloads (the first up to its last
// chunk).
TEST(WebFilesTest, AResumedDownloadsLineCountsItsOwnFiles) {
    const std::string big = bytes(40000, 'b'), small = bytes(100, 's');
    const auto both = manifest({entryFor("a.bin", big), entryFor("s.txt", small)});
    BotHarness h;
    h.settings.webFiles.downloadFiles = true;
    h.receive(both, 1000);
    h.receive(chunk(1, 0, small), 1100);
    h.receive(chunk(0, 0, big.substr(0, 32768)), 1150);
    EXPECT_EQ(h.bot.webFiles.downloadingMs(3000), 2000u);  // under way

    h.takeLog();
    h.receive(both, 5000);
    h.receive(chunk(0, 0, big.substr(0, 32768)), 5040);
    h.receive(chunk(0, 32768, big.substr(32768)), 5060);
    h.receive(chunk(1, 0, small), 5080);
    EXPECT_EQ(h.takeLog(), "[Bot1] web UI files: 2 in the manifest - downloading all\n"
                           "[Bot1] web UI files: 2 ok, 0 bad, 39 KB in 80 ms\n");
    std::vector<BotRecord> bots;
    bots.push_back(std::move(h.bot));
    const FleetCounts run = countFleet(bots, 9000);
    EXPECT_EQ(run.filesOk, 3u);
    EXPECT_EQ(run.filesBad, 0u);
    EXPECT_EQ(run.fileBytes, 100u + 32768 + 40000 + 100);
    EXPECT_EQ(run.fileMs, 150u + 80);
}

}  // namespace
}  // namespace kel::test
