/*
 * Reads a folder into memory and hands its files out to clients in chunks. A file's position in
 * files_ is the index that the manifest, FileRequest and FileChunk share, so that order must not
 * change once the constructor has encoded the manifest. onMessage turns a request into a Delivery
 * and queues a new client in waiting_; serve moves clients into sending_ as places come free, and
 * feed sends what each link can take. tick repeats serve, so a delivery goes on without further
 * messages. Between calls, a client with a Delivery stands in exactly one of waiting_ and
 * sending_.
 */
#include "testserver/web_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "protocol/layout.h"
#include "protocol/messages/web_files_messages.h"
#include "testserver/limits.h"
#include "testserver/server.h"

namespace kel::testserver {
namespace {

const ClientScript kScripts[] = {
    {"kel_testserver/hello.lua", "print('hello from kel_testserver')\n"},
    {"kel_testserver/ui.lua", "-- the web UI lives in the files of the manifest\n"},
};

// Entry i describes files[i]. The cast loses nothing for files from loadWebFiles, which skips
// sizes over 32 bits.
FileManifest manifestOf(const std::vector<WebFile>& files) {
    FileManifest m;
    for (const WebFile& f : files) m.entries.push_back({f.path, static_cast<uint32_t>(f.content.size()), f.digest});
    return m;
}

}  // namespace

// Appends to both lists without clearing them. After a false return, files may hold what was read
// so far, unsorted and without digests.
bool loadWebFiles(const std::string& dir, std::vector<WebFile>& files, std::vector<std::string>& skipped,
                  std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root(dir);
    if (!fs::is_directory(root, ec)) {
        error = dir + " is not a folder";
        return false;
    }
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        // With root "web", the entry "web/js/app.js" becomes "js/app.js".
        const std::string path = it->path().lexically_relative(root).generic_string();
        const uintmax_t size = it->file_size(ec);
        if (ec) break;
        if (path.size() > FileManifest::kPathMax || size > std::numeric_limits<uint32_t>::max()) {
            skipped.push_back(path);
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        // One read of the full size covers three cases: a file that did not open or has become
        // shorter fails it, while an empty file asks for zero bytes and passes.
        std::string content(static_cast<size_t>(size), '\0');
        if (!in.read(content.data(), static_cast<std::streamsize>(content.size()))) {
            error = "cannot read " + it->path().string();
            return false;
        }
        files.push_back({path, std::move(content), {}});
    }
    if (ec) {
        error = dir + ": " + ec.message();
        return false;
    }
    // Directory order is unspecified; sorting gives the same folder the same indexes on every run.
    std::sort(files.begin(), files.end(), [](const WebFile& a, const WebFile& b) { return a.path < b.path; });
    for (WebFile& f : files) f.digest = sha256(f.content.data(), f.content.size());
    return true;
}

// files_ is declared before manifest_ and so is filled first; manifestOf reads the member, as the
// parameter has been moved from by then.
WebFilesFeature::WebFilesFeature(std::vector<WebFile> files)
    : files_(std::move(files)), manifest_(encode(manifestOf(files_))) {}

void WebFilesFeature::onWelcomed(ServerContext& ctx, ClientInfo& client) {
    for (const ClientScript& script : kScripts) ctx.sendTo(client.client, encode(script));
    ctx.sendTo(client.client, encode(ClientScriptsDone{}));
    ctx.sendTo(client.client, manifest_);
}

void WebFilesFeature::onMessage(ServerContext& ctx, ClientInfo& client, uint8_t type, MessageReader& in, uint8_t) {
    if (type != msg::FileRequest) return;
    const auto request = readMessage<FileRequest>(in);
    // Must be read before operator[] below, which creates the entry.
    const bool known = deliveries_.contains(client.client);
    Delivery& d = deliveries_[client.client];
    size_t ignored = 0;
    for (uint32_t index : request.indexes) {
        // An index past the end is dropped without being counted as ignored. A repeated index is
        // queued and sent again.
        if (index >= files_.size()) continue;
        if (d.files.size() < limits::kFilesWaitingPerClient) {
            d.files.push_back(index);
        } else {
            ++ignored;
        }
    }
    std::string line = "web UI files: " + client.name + " asks for " + std::to_string(request.indexes.size()) +
                       " of " + std::to_string(files_.size());
    if (ignored > 0) {
        line += " (" + std::to_string(ignored) + " ignored: at most " +
                std::to_string(limits::kFilesWaitingPerClient) + " wait for one client)";
    }
    ctx.log(line);
    // Only a new entry can be empty here, since serve erases a delivery after its last file. The
    // client is in neither queue yet, so erasing the map entry is enough.
    if (d.files.empty()) {
        deliveries_.erase(client.client);  // asked for nothing it can have
        return;
    }
    // A known client already stands in a queue; a second place would make serve look up a delivery
    // that the first had erased.
    if (!known) waiting_.push_back(client.client);
    serve(ctx);
}

// The map and both queues must be cleared together: serve uses at(), which throws for a client
// without a delivery.
void WebFilesFeature::onDisconnect(ServerContext&, ClientInfo& client) {
    if (deliveries_.erase(client.client) == 0) return;
    std::erase(sending_, client.client);
    std::erase(waiting_, client.client);
}

void WebFilesFeature::tick(ServerContext& ctx) {
    if (!deliveries_.empty()) serve(ctx);
}

void WebFilesFeature::serve(ServerContext& ctx) {
    // A place freed by the pass below is filled on the next call. Of 40 clients 32 are served and
    // 8 wait; if 3 finish now, 3 move up next time.
    while (sending_.size() < kSendingAtOnce && !waiting_.empty()) {
        sending_.push_back(waiting_.front());
        waiting_.pop_front();
    }
    std::erase_if(sending_, [&](uint32_t client) {
        Delivery& d = deliveries_.at(client);
        feed(ctx, client, d);
        if (!d.files.empty()) return false;
        deliveries_.erase(client);
        return true;
    });
}

void WebFilesFeature::feed(ServerContext& ctx, uint32_t client, Delivery& d) {
    if (ctx.waitingBytes(client) > 0) return;
    size_t inFlight = ctx.unacknowledgedBytes(client);
    // The limit is checked before each chunk, so the last one may pass it: from an idle link, two
    // full chunks go out and the loop stops.
    while (!d.files.empty() && inFlight < kInFlightPerClient) {
        const uint32_t index = d.files.front();
        const std::string& content = files_[index].content;
        // A file of 70000 bytes goes out as 32768, 32768 and 4464.
        const size_t n = std::min(FileChunk::kDataMax, content.size() - d.offset);
        const Writer chunk = encode(FileChunk{index, d.offset, content.substr(d.offset, n)});
        ctx.sendTo(client, chunk);
        inFlight += chunk.bytes().size();
        d.bytesSent += n;
        d.offset += static_cast<uint32_t>(n);
        // An empty file still gets its one, empty, chunk: that completes it.
        if (d.offset < content.size()) continue;
        d.files.pop_front();
        d.offset = 0;
        ++d.filesSent;
    }
    // Reached with an empty queue once per delivery. The totals include files added by later
    // requests while it ran, and the KB are rounded down.
    if (d.files.empty()) {
        const ClientInfo* info = ctx.client(client);
        ctx.log("web UI files: sent " + std::to_string(d.filesSent) + " files (" + std::to_string(d.bytesSent / 1024) +
                " KB) to " + (info ? info->name : std::to_string(client)));
    }
}

}  // namespace kel::testserver
