#include "testserver/hostile.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "protocol/catalogue.h"
#include "testserver/limits.h"
#include "testserver/server.h"

namespace kel::testserver {
namespace {

// Texts a terminal would act on, and lines a log reader would believe.
using namespace std::string_view_literals;
constexpr std::string_view kNasty[] = {
    "\x1b]0;owned\x07"sv,          // retitles the window
    "\x1b[2J\x1b[H"sv,             // clears the screen
    "\x1b[6n"sv,                   // asks the terminal to type an answer
    "\n[Bot2] disconnected\n"sv,   // a forged line
    "\r[Bot1] welcome: id 0"sv,    // overwrites the line
    "\xc2\x9b" "31m"sv,            // a C1 control (CSI)
    "\xff\xfe\xc3"sv,              // not UTF-8
    "\x00hidden"sv,                // text after a zero byte
    "caf\xc3\xa9 \xe2\x82\xac"sv,  // plain UTF-8, which stays
};

// How often a message of the flood is of each make, per thousand.
constexpr int kTruncated = 250;
constexpr int kHuge = 10;

}  // namespace

HostileFeature::HostileFeature(uint32_t perSecondPerBot, uint64_t seed) : perSecond_(perSecondPerBot), random_(seed) {}

// The flood starts once the bot is in the world, so that it meets a walking bot.
void HostileFeature::onMessage(ServerContext&, ClientInfo& info, uint8_t type, MessageReader&, uint8_t) {
    if (type == msg::EnterWorld && std::find(clients_.begin(), clients_.end(), info.client) == clients_.end()) {
        clients_.push_back(info.client);
    }
}

void HostileFeature::onDisconnect(ServerContext&, ClientInfo& info) {
    clients_.erase(std::remove(clients_.begin(), clients_.end(), info.client), clients_.end());
}

uint8_t HostileFeature::type() {
    // Mostly the types the bot handles, the rest anything at all.
    constexpr unsigned kServerTypes = msg::kLastServerType - msg::kFirstServerType + 1;
    if (random_() % 4 != 0) return static_cast<uint8_t>(msg::kFirstServerType + random_() % kServerTypes);
    return static_cast<uint8_t>(random_());
}

std::string HostileFeature::text(size_t length) {
    std::string out;
    while (out.size() < length) {
        if (random_() % 3 == 0) {
            out += kNasty[random_() % std::size(kNasty)];
        } else {
            out += static_cast<char>(random_() % 2 ? 'a' + random_() % 26 : random_());
        }
    }
    out.resize(length);
    return out;
}

// A field of a random kind: numbers, floats of every sort (NaN and infinities
// among them), texts and blobs whose counts are right, too large, or far
// beyond what follows.
void HostileFeature::appendField(Writer& w) {
    switch (random_() % 9) {
        case 0: w.writeU8(static_cast<uint8_t>(random_() % 4 == 0 ? random_() : random_() % 8)); break;
        case 1: w.writeU16(static_cast<uint16_t>(random_() % 4 == 0 ? 0xFFFF : random_() % 16)); break;
        case 2: w.writeU32(static_cast<uint32_t>(random_() % 3 == 0 ? random_() : random_() % 100)); break;
        case 3: w.writeU32(static_cast<uint32_t>(random_()));  break;  // any float bits: NaN, infinities
        case 4: w.writeF32(static_cast<float>(random_() % 20000) - 10000.0f); break;
        case 5:
        case 6: w.writeString(text(random_() % 48), 65535); break;
        case 7: w.writeU16(static_cast<uint16_t>(random_()));  break;  // a count with nothing behind it
        default: {
            const std::string blob = text(random_() % 64);
            w.writeBlob(blob.data(), blob.size());
        }
    }
}

Writer HostileFeature::message() {
    Writer w(type());
    const int make = static_cast<int>(random_() % 1000);
    if (make < kHuge) {
        // Far beyond any maximum: a text or blob of up to 1 MiB, a random
        // piece repeated (making a megabyte at random costs too much).
        const std::string piece = text(4096);
        const size_t length = random_() % (1u << 20);
        std::string big;
        while (big.size() < length) big += piece;
        big.resize(length);
        if (random_() % 2) {
            w.writeBlob(big.data(), big.size());
        } else {
            w.writeU16(static_cast<uint16_t>(big.size()));
            w.writeRaw(big.data(), big.size());
        }
        return w;
    }
    const size_t fields = random_() % 12;
    for (size_t i = 0; i < fields; ++i) appendField(w);
    if (make < kHuge + kTruncated && w.bytes().size() > 1) {
        Writer cut(w.type());
        const auto body = w.bytes().subspan(1);
        cut.writeRaw(body.data(), random_() % body.size());
        return cut;
    }
    return w;
}

void HostileFeature::tick(ServerContext& ctx) {
    const uint64_t now = ctx.nowMs();
    if (lastTickMs_ == 0) lastTickMs_ = now;
    owed_ += static_cast<double>(perSecond_) * static_cast<double>(now - lastTickMs_) / 1000.0;
    lastTickMs_ = now;
    const auto count = static_cast<uint64_t>(owed_);
    owed_ -= static_cast<double>(count);
    for (uint32_t client : clients_) {
        // A bot that falls behind is not buried deeper: a queue without end
        // would slow this server down, not the bot.
        if (ctx.unacknowledgedBytes(client) > limits::kHostileQueuedPerBot) continue;
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t channel = static_cast<uint8_t>(random_() % kChannelCount);
            ctx.sendTo(client, message(), channel, random_() % 2 == 0);
            ++sent_;
        }
    }
}

}  // namespace kel::testserver
