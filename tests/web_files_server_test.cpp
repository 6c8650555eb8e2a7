// The stand-in server's web UI files, fed requests directly: chunks go out as
// a client's link takes them, a limited number of clients at a time, and a
// client's waiting files are bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/layout.h"
#include "protocol/messages/web_files_messages.h"
#include "tests/fixtures.h"
#include "testserver/limits.h"
#include "testserver/server.h"
#include "testserver/web_files.h"

namespace kel::test {
namespace {

using testserver::WebFilesFeature;

// One file of 100000 bytes: four chunks.
std::vector<testserver::WebFile> oneFile() { return {{"a.bin", std::string(100000, 'a'), {}}}; }

// The feature with its context, serving oneFile().
class Serving {
public:
    void request(uint32_t client, std::vector<uint32_t> indexes) {
        testserver::ClientInfo& info = context.clients[client];
        info.client = client;
        info.name = "Bot" + std::to_string(client);
        const std::vector<uint8_t> packet = bytesOf(encode(FileRequest{.indexes = std::move(indexes)}));
        MessageReader in(packet.data() + 1, packet.size() - 1);
        feature.onMessage(context, info, packet[0], in, 0);
    }
    // The chunks sent to a client since the last call, as offsets.
    std::vector<uint32_t> takeChunks(uint32_t client) {
        std::vector<uint32_t> offsets;
        std::erase_if(context.sent, [&](const ServerSent& s) {
            if (s.client != client || s.bytes.empty() || s.bytes[0] != msg::FileChunk) return false;
            offsets.push_back(decode<FileChunk>(s.bytes).offset);
            return true;
        });
        return offsets;
    }

    FakeServerContext context;
    WebFilesFeature feature{oneFile()};
};

TEST(WebFilesServer, AClientGetsItsNextChunkOnlyOnceItsLinkHasTakenTheOnesBefore) {
    struct Case {
        size_t unacknowledged, waiting;
        std::vector<uint32_t> chunks;  // offsets sent at once
    };
    const Case cases[] = {
        {0, 0, {0, 32768}},         // 64 KB in flight at most: two chunks of 32 KB
        {40000, 0, {0}},            // room for one more
        {WebFilesFeature::kInFlightPerClient, 0, {}},
        {1, 1, {}},                 // ENet still holds some unsent: nothing more
    };
    for (const Case& c : cases) {
        Serving s;
        s.context.unacknowledged[1] = c.unacknowledged;
        s.context.waiting[1] = c.waiting;
        s.request(1, {0});
        EXPECT_EQ(s.takeChunks(1), c.chunks) << c.unacknowledged << " " << c.waiting;
        // Once the link has taken everything, the rest follows pass by pass.
        s.context.unacknowledged[1] = s.context.waiting[1] = 0;
        std::vector<uint32_t> all = c.chunks;
        for (int pass = 0; pass < 3; ++pass) {
            s.feature.tick(s.context);
            for (uint32_t offset : s.takeChunks(1)) all.push_back(offset);
        }
        EXPECT_EQ(all, (std::vector<uint32_t>{0, 32768, 65536, 98304}));
        EXPECT_EQ(s.context.lines.back(), "web UI files: sent 1 files (97 KB) to Bot1");
    }
}

TEST(WebFilesServer, AtMostSomeClientsAreServedAtOnceTheOthersInTheOrderTheyAsked) {
    Serving s;
    FakeServerContext& context = s.context;
    WebFilesFeature& feature = s.feature;
    const uint32_t clients = WebFilesFeature::kSendingAtOnce + 2;
    for (uint32_t c = 1; c <= clients; ++c) context.unacknowledged[c] = WebFilesFeature::kInFlightPerClient;
    for (uint32_t c = 1; c <= clients; ++c) s.request(c, {0});
    ASSERT_EQ(feature.sending().size(), WebFilesFeature::kSendingAtOnce);
    EXPECT_EQ(feature.waiting(), (std::deque<uint32_t>{clients - 1, clients}));

    // One served client leaves: the first waiting one takes its place and is fed.
    context.unacknowledged[clients - 1] = 0;
    context.clients[3].connected = false;
    feature.onDisconnect(context, context.clients[3]);
    feature.tick(context);
    EXPECT_EQ(feature.waiting(), std::deque<uint32_t>{clients});
    EXPECT_EQ(s.takeChunks(clients - 1), (std::vector<uint32_t>{0, 32768}));
    EXPECT_TRUE(s.takeChunks(clients).empty());

    // Links that take everything: every client gets the whole file, in turn.
    context.unacknowledged.clear();
    for (int pass = 0; pass < 8; ++pass) feature.tick(context);
    EXPECT_TRUE(feature.sending().empty());
    EXPECT_TRUE(feature.waiting().empty());
    EXPECT_EQ(std::count_if(context.lines.begin(), context.lines.end(),
                            [](const std::string& l) { return l.starts_with("web UI files: sent 1 files"); }),
              clients - 1);
}

TEST(WebFilesServer, AClientsWaitingFilesAreBounded) {
    Serving s;
    s.context.unacknowledged[1] = WebFilesFeature::kInFlightPerClient;  // nothing goes out
    s.request(1, std::vector<uint32_t>(testserver::limits::kFilesWaitingPerClient + 1, 0));
    s.request(1, {0, 1});  // index 1 is no file
    EXPECT_EQ(s.context.lines, (std::vector<std::string>{
                                 "web UI files: Bot1 asks for 5001 of 1 (1 ignored: at most 5000 wait for one client)",
                                 "web UI files: Bot1 asks for 2 of 1 (1 ignored: at most 5000 wait for one client)"}));
}

}  // namespace
}  // namespace kel::test
