#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "protocol/digest.h"
#include "protocol/writer.h"
#include "testserver/feature.h"

namespace kel::testserver {

// One web UI file as the stand-in server offers it.
struct WebFile {
    std::string path;  // relative to the served folder, '/' between the parts
    std::string content;
    Digest digest{};   // what the manifest announces; sha256(content) unless a test wants it wrong
};

// The regular files under `dir` and all its subfolders, sorted by path, each
// read whole with its SHA-256. A file that a manifest cannot describe (path
// over 240 bytes, 4 GiB or more) is left out and named in `skipped`. False
// with `error` set when the folder or a file cannot be read.
bool loadWebFiles(const std::string& dir, std::vector<WebFile>& files, std::vector<std::string>& skipped,
                  std::string& error);

// Serves a set of files as the web UI: on every Welcome two client scripts,
// ClientScriptsDone and the manifest; a FileRequest is answered with the
// requested files, in request order, in chunks of at most 32768 bytes. The
// chunks go out over successive ticks, never more than kQueuedBytesPerClient
// unacknowledged per client, so that a large set for many bots neither
// stalls the server nor piles up in ENet's queues.
class WebFilesFeature final : public Feature {
public:
    // ENet keeps at most 64 KB in flight per peer; a deeper queue only waits
    // in ENet and made 20 bots' downloads slower, not faster.
    static constexpr size_t kQueuedBytesPerClient = 64 * 1024;

    explicit WebFilesFeature(std::vector<WebFile> files);

    void onWelcomed(ServerContext& ctx, ClientInfo& client) override;
    void onMessage(ServerContext& ctx, ClientInfo& client, uint8_t type, MessageReader& in, uint8_t channel) override;
    void onDisconnect(ServerContext& ctx, ClientInfo& client) override;
    void tick(ServerContext& ctx) override;

private:
    struct Delivery {
        std::deque<uint32_t> files;  // manifest indexes still to send, the current one first
        uint32_t offset = 0;         // next byte of the current file
        uint64_t filesSent = 0;
        uint64_t bytesSent = 0;
    };
    // Sends chunks until the client's budget is used or its files are all sent.
    void feed(ServerContext& ctx, uint32_t client, Delivery& d);

    std::vector<WebFile> files_;
    Writer manifest_;
    std::map<uint32_t, Delivery> deliveries_;
};

}  // namespace kel::testserver
