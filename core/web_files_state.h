#pragma once
#include <array>
#include <memory>
#include <cstdint>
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

// The web UI files of one bot. The counts of ok and bad files and of bytes
// are never reset, not by a later manifest either.
struct WebFilesState {
    std::vector<WebFileEntry> entries;  // the latest manifest, in manifest order
    uint64_t pending = 0;               // requested and not yet complete
    uint64_t ok = 0;
    uint64_t bad = 0;
    uint64_t startMs = 0;  // when all files were requested
    uint64_t doneMs = 0;   // when the last of them was complete
    uint64_t bytes = 0;    // bytes of all accepted chunks
};

}  // namespace kel
