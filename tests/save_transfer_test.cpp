// The leader's save upload, a member putting the save together, and the hero snapshot.
#include "coop/save_transfer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "protocol/digest.h"
#include "protocol/messages/save_transfer_messages.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

// Bytes that differ from chunk to chunk, so that a misplaced chunk shows.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    // The i / 251 term is what tells chunks apart. Since 61440 is a multiple of 256, i * 7 alone
    // would start each chunk with the same bytes; with it, byte 0 is 0 and byte 61440 is 244.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
    return s;
}

// A chunk holds at most 61440 bytes, so the sizes sit on and just past that limit: 61441 needs a
// second chunk for one byte, and 200000 is three full chunks plus 15680. A save of size 0 is still
// announced, with no chunk after it.
TEST(UploadSave, BeginThenEveryChunkInOrderOnChannelTwo) {
    const struct {
        size_t size;
        std::vector<size_t> chunks;
    } cases[] = {{0, {}},
                 {1, {1}},
                 {61440, {61440}},
                 {61441, {61440, 1}},
                 {100000, {61440, 38560}},
                 {200000, {61440, 61440, 61440, 15680}}};
    for (const auto& c : cases) {
        const std::string content = pattern(c.size);
        TempFile file(content);
        BotHarness h;
        h.settings.save.loadSavePath = file.path();
        std::string why;
        // Reads the file into the settings; uploadSave then sends from there. The order matters,
        // as the upload doesn't read the file itself.
        ASSERT_TRUE(readLoadSave(h.settings, why)) << why;
        uploadSave(h.run, h.bot);
        EXPECT_TRUE(h.bot.save.uploaded);
        // One packet for the announcement, then one per chunk. Only the chunks travel on channel
        // 2.
        ASSERT_EQ(h.sink.packets.size(), 1 + c.chunks.size()) << c.size;
        const SentPacket& begin = h.sink.packets[0];
        EXPECT_EQ(begin.channel, 0) << c.size;
        EXPECT_EQ(decode<SaveUploadBegin>(begin.bytes).size, c.size);
        size_t offset = 0;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            const SentPacket& p = h.sink.packets[1 + i];
            EXPECT_EQ(p.channel, 2) << c.size;
            EXPECT_EQ(p.flags, kReliable) << c.size;
            bool ok = false;
            const auto chunk = decode<SaveUploadChunk>(p.bytes, &ok);
            EXPECT_TRUE(ok);
            EXPECT_EQ(chunk.offset, offset) << c.size;
            EXPECT_EQ(chunk.data, content.substr(offset, c.chunks[i])) << c.size << " chunk " << i;
            offset += c.chunks[i];
        }
        EXPECT_EQ(h.log(), "[Bot1] (leader) loads a save - sent " + std::to_string(c.size) + " bytes to the party\n");
    }
}

// Compares with fixed bytes, because a mistake made alike in encode and decode would pass the test
// above.
TEST(UploadSave, EncodedExamples) {
    TempFile file(pattern(100000));
    BotHarness h;
    h.settings.save.loadSavePath = file.path();
    std::string why;
    ASSERT_TRUE(readLoadSave(h.settings, why)) << why;
    uploadSave(h.run, h.bot);
    ASSERT_EQ(h.sink.packets.size(), 3u);
    EXPECT_EQ(asText(h.sink.packets[0].bytes), fromHex("18a08601000800626f742073617665"));
    // Packet 2 is the second chunk. After the type byte come offset 61440 (0xf000) and length
    // 38560 (0x96a0), each in four bytes, lowest first.
    EXPECT_EQ(asText(h.sink.packets[2].bytes).substr(0, 9), fromHex("1900f00000a0960000"));
    EXPECT_EQ(bytesOf(encode(SaveReady{})), std::vector<uint8_t>{0x1a});
}

// A path that names nothing, a directory, and a file too large for the upload's
// uint32 size (sparse, so it takes no room) are refused at start, with the reason.
TEST(UploadSave, AnUnreadableFileIsRefusedAtStart) {
    const auto dir = std::filesystem::temp_directory_path();
    TempFile huge("");
    // 2^32 is one more than a uint32_t can hold. The shift needs the wide type, as shifting a
    // 32-bit int that far is undefined.
    std::filesystem::resize_file(huge.path(), uintmax_t{1} << 32);
    const struct {
        std::string path;
        std::string why;
    } cases[] = {{"/nonexistent/kel.sav", "No such file or directory"},
                 {dir.string(), "not a regular file"},
                 {huge.path(), "larger than 4294967295 bytes"}};
    for (const auto& c : cases) {
        BotSettings s;
        s.save.loadSavePath = c.path;
        std::string why;
        EXPECT_FALSE(readLoadSave(s, why)) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
        EXPECT_EQ(s.save.loadSave, "") << c.path;
    }
}

// The leader sends the file as it was at start, whatever happens to it later.
TEST(UploadSave, TheSaveIsTheOneReadAtStart) {
    const std::string content = pattern(100);
    TempFile file(content);
    BotHarness h;
    h.settings.save.loadSavePath = file.path();
    std::string why;
    ASSERT_TRUE(readLoadSave(h.settings, why)) << why;
    // With the file gone, an upload that opened it again would have nothing to send.
    std::filesystem::remove(file.path());
    uploadSave(h.run, h.bot);
    ASSERT_EQ(h.sink.packets.size(), 2u);
    EXPECT_EQ(decode<SaveUploadChunk>(h.sink.packets[1].bytes).data, content);
}

// Every chunk repeats the total size of the save, so a test can also give one that doesn't fit the
// data.
Writer saveData(uint32_t total, uint32_t offset, const std::string& data) {
    return encode(SaveData{.total = total, .offset = offset, .data = data});
}

TEST(SaveData, OnlyTheNextChunkInOrderIsTakenAndTheWholeSaveIsAnnouncedOnce) {
    const std::string save = pattern(100000);
    const std::string first = save.substr(0, 61440), second = save.substr(61440);
    const Digest digest = sha256(save.data(), save.size());
    char fingerprint[16];
    // Eight hex digits for the first four bytes of the digest, the short form the log line shows.
    std::snprintf(fingerprint, sizeof fingerprint, "%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
    const std::string done =
        "[Bot1] got the leader's save (100000 bytes, sha256 " + std::string(fingerprint) + "...) - ready to load\n";
    Writer cut = saveData(100000, 0, first);
    std::vector<uint8_t> cutBytes = bytesOf(cut);
    // Without its last byte the packet holds less data than the length it states.
    cutBytes.pop_back();

    // A chunk counts only if its offset equals the bytes already held. With "the second first",
    // offset 61440 is refused while nothing is held, then the first chunk is taken and 61440 bytes
    // remain. 67108865 is 64 MiB plus one. In the last case 61440 + 38560 goes past 62000, so the
    // second chunk is dropped but the first is kept.
    const struct {
        const char* what;
        std::vector<Writer> chunks;
        size_t held;
        bool complete;
    } cases[] = {
        {"in order", {saveData(100000, 0, first), saveData(100000, 61440, second)}, 100000, true},
        {"the second twice",
         {saveData(100000, 0, first), saveData(100000, 61440, second), saveData(100000, 61440, second)},
         100000,
         true},
        {"the second first", {saveData(100000, 61440, second), saveData(100000, 0, first)}, 61440, false},
        {"a total over 64 MiB", {saveData(67108865, 0, first), saveData(67108865, 61440, second)}, 0, false},
        {"a chunk over 61440 bytes", {saveData(100000, 0, save.substr(0, 61441))}, 0, false},
        {"past the total", {saveData(1000, 0, first)}, 0, false},
        {"the second past the total", {saveData(62000, 0, first), saveData(62000, 61440, second)}, 61440, false},
    };
    for (const auto& c : cases) {
        BotHarness h;
        for (const Writer& w : c.chunks) h.receive(w);
        EXPECT_EQ(h.bot.save.received.size(), c.held) << c.what;
        // Compares content as well as length, since a chunk put in the wrong place could still
        // give the right size.
        EXPECT_EQ(h.bot.save.received, save.substr(0, c.held)) << c.what;
        EXPECT_EQ(h.log(), c.complete ? done : "") << c.what;
        const auto sent = h.sink.packets;
        // SaveReady goes out only once the save is complete, and a repeated last chunk doesn't
        // send it again.
        ASSERT_EQ(sent.size(), c.complete ? 1u : 0u) << c.what;
        if (c.complete) {
            EXPECT_EQ(sent[0].bytes, std::vector<uint8_t>{msg::SaveReady});
            EXPECT_EQ(sent[0].channel, 0);
        }
    }
    // Run apart from the table, which holds Writers, while the shortened packet is plain bytes. It
    // must be dropped whole, not stored in part.
    BotHarness h;
    h.receive(cutBytes);
    EXPECT_TRUE(h.bot.save.received.empty());
    EXPECT_EQ(h.log(), "");
}

// Exactly the largest total accepted; the table above refuses one byte more. It takes 1092 full
// chunks and a last one of 16384 bytes.
TEST(SaveData, A64MiBSaveIsTakenWhole) {
    constexpr uint32_t total = 64u * 1024 * 1024;
    const std::string chunk(61440, 'z');
    BotHarness h;
    uint32_t offset = 0;
    while (offset < total) {
        const uint32_t n = std::min<uint32_t>(61440, total - offset);
        h.receive(saveData(total, offset, chunk.substr(0, n)));
        offset += n;
    }
    EXPECT_EQ(h.bot.save.received.size(), total);
    EXPECT_NE(h.log().find("(67108864 bytes, sha256 "), std::string::npos) << h.log();
    // One SaveReady for all 1093 chunks.
    EXPECT_EQ(h.sink.packets.size(), 1u);
}

TEST(HeroSnapshot, EveryRequestIsAnsweredWithTheBotsHero) {
    // Built by hand: a 16-bit length of 65, one over the limit for an id, followed by that many
    // bytes.
    Writer tooLong(msg::HeroSnapshotRequest);
    tooLong.writeU16(65);
    tooLong.writeRaw(std::string(65, 'q').data(), 65);
    // The answer repeats the id in full, but the log shows only its first 12 characters, so
    // "abcdefghijklmnop" appears as "abcdefghijkl". An id that is too long or absent counts as
    // none, and the request is answered all the same.
    const struct {
        const char* what;
        std::vector<uint8_t> packet;
        std::string id;
        std::string line;
    } cases[] = {
        {"an id of 16 bytes", bytesOf(encode(HeroSnapshotRequest{"abcdefghijklmnop"})), "abcdefghijklmnop",
         "[Bot2] coop SNAPSHOT abcdefghijkl - hero sent\n"},
        {"a short id", bytesOf(encode(HeroSnapshotRequest{"r1"})), "r1", "[Bot2] coop SNAPSHOT r1 - hero sent\n"},
        {"an id over 64 bytes", bytesOf(tooLong), "", "[Bot2] coop SNAPSHOT  - hero sent\n"},
        {"no id", {msg::HeroSnapshotRequest}, "", "[Bot2] coop SNAPSHOT  - hero sent\n"},
    };
    for (const auto& c : cases) {
        BotHarness h("Bot2");
        h.receive(c.packet);
        EXPECT_EQ(h.log(), c.line) << c.what;
        ASSERT_EQ(h.sink.packets.size(), 1u) << c.what;
        Writer expected(msg::HeroSnapshot);
        expected.writeString(c.id, 64);
        // The hero is "bot-hero:" and the bot's name, 9 + 4 = 13 bytes for Bot2.
        expected.writeBlob("bot-hero:Bot2", 13);
        EXPECT_EQ(h.sink.packets[0].bytes, bytesOf(expected)) << c.what;
        EXPECT_EQ(h.sink.packets[0].channel, 0) << c.what;
    }
}

TEST(HeroData, ShowsTheFirst40BytesAsTextUpToAZeroByte) {
    // Unlike the snapshot id, this data has a 32-bit length in front; 65537 is one over the limit.
    Writer tooLong(msg::HeroData);
    tooLong.writeU32(65537);
    tooLong.writeRaw(std::string(65537, 'h').data(), 65537);
    // The size in the log is that of all the data, while the text may be shorter: 45 + 4 = 49
    // bytes print as 40 characters. The explicit length of 9 keeps the bytes after the zero in the
    // packet, so they count but aren't shown. Data over the limit is logged as 0 bytes.
    const struct {
        const char* what;
        std::vector<uint8_t> packet;
        std::string line;
    } cases[] = {
        {"three bytes", bytesOf(encode(HeroData{"abc"})), "[Bot1] coop HERO DATA (3 B): abc\n"},
        {"longer than 40", bytesOf(encode(HeroData{std::string(45, 'x') + "tail"})),
         "[Bot1] coop HERO DATA (49 B): " + std::string(40, 'x') + "\n"},
        {"a zero byte", bytesOf(encode(HeroData{std::string("hero\0rest", 9)})), "[Bot1] coop HERO DATA (9 B): hero\n"},
        {"over 65536 bytes", bytesOf(tooLong), "[Bot1] coop HERO DATA (0 B): \n"},
        {"empty", {msg::HeroData}, "[Bot1] coop HERO DATA (0 B): \n"},
    };
    for (const auto& c : cases) {
        BotHarness h;
        h.receive(c.packet);
        EXPECT_EQ(h.log(), c.line) << c.what;
        // Hero data is only logged and never answered, unlike a snapshot request.
        EXPECT_TRUE(h.sink.packets.empty()) << c.what;
    }
}

}  // namespace
}  // namespace kel::test
