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
// requested files, in request order, in chunks of at most 32768 bytes.
//
// The chunks go out as the links take them. A client gets its next chunk only
// once ENet has sent everything it was given before and less than
// kInFlightPerClient waits for acknowledgement; at most kSendingAtOnce clients
// are served at a time, the others wait their turn in the order they asked.
// ENet walks every queued command of every peer on each pass, so a deep queue
// for each of hundreds of bots kept the server busy walking instead of reading
// its socket, which then overflowed.
class WebFilesFeature final : public Feature {
public:
    // ENet keeps at most 64 KB in flight per peer: more would only wait in its queue.
    static constexpr size_t kInFlightPerClient = 64 * 1024;
    // So at most 2 MB of file data is in flight at once, whatever the number of bots.
    static constexpr size_t kSendingAtOnce = 32;

    explicit WebFilesFeature(std::vector<WebFile> files);

    void onWelcomed(ServerContext& ctx, ClientInfo& client) override;
    void onMessage(ServerContext& ctx, ClientInfo& client, uint8_t type, MessageReader& in, uint8_t channel) override;
    void onDisconnect(ServerContext& ctx, ClientInfo& client) override;
    void tick(ServerContext& ctx) override;

    // The clients being served and those waiting their turn (read under Server::inspect).
    const std::vector<uint32_t>& sending() const { return sending_; }
    const std::deque<uint32_t>& waiting() const { return waiting_; }

private:
    struct Delivery {
        std::deque<uint32_t> files;  // manifest indexes still to send, the current one first
        uint32_t offset = 0;         // next byte of the current file
        uint64_t filesSent = 0;
        uint64_t bytesSent = 0;
    };
    // Sends the client's next chunk if its link has taken the ones before.
    void feed(ServerContext& ctx, uint32_t client, Delivery& d);
    // Serves the clients whose turn has come, and forgets those that are done.
    void serve(ServerContext& ctx);

    std::vector<WebFile> files_;
    Writer manifest_;
    std::map<uint32_t, Delivery> deliveries_;
    std::vector<uint32_t> sending_;  // at most kSendingAtOnce
    std::deque<uint32_t> waiting_;   // in the order they asked
};

}  // namespace kel::testserver
