#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/digest.h"

namespace kel {

// One entry of the server's web UI file manifest.
struct WebFileEntry {
    std::string path;  // at most 240 bytes; used only in log lines
    uint32_t size = 0;
    std::array<uint8_t, 32> digest{};  // SHA-256 according to the manifest
    // Bytes of all in-order chunks, also those past the announced size: the
    // next chunk must start here, and a BAD line reports this count.
    uint64_t receivedCount = 0;
    // The SHA-256 of the content received so far, in order, up to `size`
    // bytes. The content itself is not kept: whatever a server sends, a file
    // costs the bot the same few bytes of memory. Made at the first chunk.
    std::unique_ptr<Sha256Stream> hash;
    bool complete = false;  // reached its size once (counted in pending)
    bool matches = false;   // at that moment, exactly its size and its digest
};

// What one download received: from the request of every file of a manifest
// to the next such request.
struct WebFilesCounts {
    uint64_t ok = 0;
    uint64_t bad = 0;
    uint64_t bytes = 0;  // bytes of all accepted chunks
};

// The web UI files of one bot. The run's counts are never reset, not by a
// later manifest either; a download's summary line counts its own files.
struct WebFilesState {
    std::vector<WebFileEntry> entries;  // the latest manifest, in manifest order
    uint64_t pending = 0;               // requested and not yet complete
    WebFilesCounts total;               // the bot's whole run
    WebFilesCounts download;            // the latest download
    uint64_t startMs = 0;    // when the latest download asked for its files
    uint64_t doneMs = 0;     // when it last received a chunk it asked for: its end once nothing is pending
    uint64_t earlierMs = 0;  // the downloads before it, from start to end, added up

    // The time spent downloading over the run, up to now.
    uint64_t downloadingMs(uint64_t now) const {
        if (startMs == 0) return earlierMs;
        return earlierMs + (pending == 0 ? doneMs : now) - startMs;
    }
};

// Whether the bot downloads the web UI files the manifest offers (--files).
struct WebFilesSettings {
    bool downloadFiles = false;
    bool operator==(const WebFilesSettings&) const = default;
};

}  // namespace kel
