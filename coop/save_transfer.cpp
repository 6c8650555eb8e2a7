#include "coop/save_transfer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "platform/files.h"
#include "protocol/digest.h"
#include "protocol/messages/save_transfer_messages.h"

namespace kel {
namespace {

// A member holds at most this much of a leader's save.
constexpr size_t kMaxSave = 64u * 1024 * 1024;
// The upload announces its size and offsets as uint32; a larger file cannot be described.
constexpr uintmax_t kMaxUpload = std::numeric_limits<uint32_t>::max();
constexpr size_t kHeroDataShown = 40;
constexpr size_t kRequestIdShown = 12;

}  // namespace

bool readLoadSave(BotSettings& s, std::string& why) {
    return s.save.loadSavePath.empty() || readRegularFile(s.save.loadSavePath, kMaxUpload, s.save.loadSave, why);
}

void uploadSave(RunContext& run, BotRecord& bot) {
    bot.save.uploaded = true;
    const std::string& content = bot.settings->save.loadSave;
    bot.send(SaveUploadBegin{.size = static_cast<uint32_t>(content.size()), .description = "bot save"});
    for (size_t offset = 0; offset < content.size(); offset += kSaveChunkMax) {
        const size_t n = std::min(kSaveChunkMax, content.size() - offset);
        bot.send(SaveUploadChunk{.offset = static_cast<uint32_t>(offset), .data = content.substr(offset, n)});
    }
    run.log.line("[%s] (leader) loads a save - sent %zu bytes to the party\n", bot.name.c_str(), content.size());
}

void onSaveData(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<SaveData>(in);
    std::string& save = bot.save.received;
    // Only the next piece in order is taken, and never one that runs past the announced total.
    if (!in.ok() || m.offset != save.size() || m.total > kMaxSave || save.size() + m.data.size() > m.total) return;
    save += m.data;
    if (save.size() != m.total) return;
    if (!run.log.quiet()) {
        const Digest digest = sha256(save.data(), save.size());
        run.log.line("[%s] got the leader's save (%zu bytes, sha256 %02x%02x%02x%02x...) - ready to load\n",
                     bot.name.c_str(), save.size(), digest[0], digest[1], digest[2], digest[3]);
    }
    bot.send(SaveReady{});
}

void onHeroSnapshotRequest(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<HeroSnapshotRequest>(in);
    bot.send(HeroSnapshot{.requestId = m.requestId, .hero = "bot-hero:" + bot.name});
    run.log.line("[%s] coop SNAPSHOT %s - hero sent\n", bot.name.c_str(),
                 m.requestId.substr(0, kRequestIdShown).c_str());
}

void onHeroData(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<HeroData>(in);
    std::string shown = m.data.substr(0, kHeroDataShown);
    shown.resize(std::strlen(shown.c_str()));  // the text ends at a zero byte
    run.log.line("[%s] coop HERO DATA (%zu B): %s\n", bot.name.c_str(), m.data.size(), shown.c_str());
}

}  // namespace kel
