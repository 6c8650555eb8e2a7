#include "world/web_files.h"

#include <algorithm>

#include "core/answers.h"
#include "protocol/digest.h"
#include "protocol/messages/web_files_messages.h"

namespace kel {
namespace {

std::vector<WebFileEntry> entriesOf(const FileManifest& m) {
    std::vector<WebFileEntry> entries(m.entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].path = m.entries[i].path;
        entries[i].size = m.entries[i].size;
        entries[i].digest = m.entries[i].digest;
    }
    return entries;
}

// Hashes the part of a chunk that lies within the announced size.
void hashWithinSize(WebFileEntry& e, const std::string& data) {
    const uint64_t room = e.receivedCount < e.size ? e.size - e.receivedCount : 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(room, data.size()));
    if (!e.hash) e.hash = std::make_unique<Sha256Stream>();
    e.hash->update(data.data(), n);
}

// A new download (after a resume, say) ends the one before, finished or not,
// at its last chunk; the line at its end counts its own files only.
void startDownload(WebFilesState& files, uint32_t count, uint64_t now) {
    files.earlierMs = files.downloadingMs(files.doneMs);
    files.download = {};
    files.pending = count;
    files.startMs = now;
    files.doneMs = now;  // an empty manifest is done at once
}

}  // namespace

void onClientScript(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<ClientScript>(in);
    run.log.line("[%s] client script %s (%zu bytes)\n", bot.name.c_str(), m.name.c_str(), m.script.size());
}

void onClientScriptsDone(RunContext& run, BotRecord& bot, MessageReader&, uint64_t) {
    run.log.line("[%s] client scripts done\n", bot.name.c_str());
}

void onFileManifest(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now) {
    const auto m = readMessage<FileManifest>(in);
    if (!in.ok()) {
        // Cut inside its entries: they still replace the old ones, unanswered.
        // An unreadable count or one above the maximum leaves everything alone.
        if (!m.entries.empty()) bot.webFiles.entries = entriesOf(m);
        return;
    }
    bot.webFiles.entries = entriesOf(m);
    const bool all = bot.settings->webFiles.downloadFiles;
    FileRequest request;
    if (all) {
        request.indexes.resize(m.count);
        for (uint32_t i = 0; i < m.count; ++i) request.indexes[i] = i;
        startDownload(bot.webFiles, m.count, now);
    }
    if (bot.send(request) && !request.indexes.empty()) awaitAnswer(run, bot, Request::File, now);
    run.log.line("[%s] web UI files: %u in the manifest%s\n", bot.name.c_str(), static_cast<unsigned>(m.count),
                 all ? " - downloading all" : " - not downloaded");
}

void onFileChunk(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now) {
    const auto m = readMessage<FileChunk>(in);
    WebFilesState& files = bot.webFiles;
    if (!in.ok() || m.index >= files.entries.size()) return;
    WebFileEntry& e = files.entries[m.index];
    if (m.offset != e.receivedCount) {
        run.log.line("[%s] file %s: chunk out of order\n", bot.name.c_str(), e.path.c_str());
        return;
    }
    // Files come one after the other: only a request's first chunk times the server.
    if (m.offset == 0) answered(run, bot, Request::File, now);
    hashWithinSize(e, m.data);
    e.receivedCount += m.data.size();
    files.total.bytes += m.data.size();
    files.download.bytes += m.data.size();
    if (files.pending > 0) files.doneMs = now;
    if (e.receivedCount < e.size) return;

    // Digested once; a later chunk can only add bytes, or none, to a complete file.
    const bool firstCompletion = !e.complete;
    if (firstCompletion) {
        e.complete = true;
        e.matches = e.receivedCount == e.size && e.hash->finish() == e.digest;
    }
    if (e.matches && e.receivedCount == e.size) {
        ++files.total.ok;
        ++files.download.ok;
    } else {
        ++files.total.bad;
        ++files.download.bad;
        run.log.line("[%s] file %s: BAD (%zu of %u bytes or wrong SHA-256)\n", bot.name.c_str(), e.path.c_str(),
                     static_cast<size_t>(e.receivedCount), static_cast<unsigned>(e.size));
    }
    // Only a requested file's first completion counts against the pending files.
    if (!firstCompletion || files.pending == 0) return;
    if (--files.pending == 0) {
        run.log.line("[%s] web UI files: %zu ok, %zu bad, %llu KB in %llu ms\n", bot.name.c_str(),
                     static_cast<size_t>(files.download.ok), static_cast<size_t>(files.download.bad),
                     static_cast<unsigned long long>(files.download.bytes / 1024),
                     static_cast<unsigned long long>(now - files.startMs));
    }
}

}  // namespace kel
