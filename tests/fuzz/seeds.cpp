// kel_fuzz_seeds DIR: writes the dispatcher fuzzer's seed corpus: a well-formed
// message of every server type, each in the bot state where it matters most,
// and every type one after the other in each state.
#include <cstdio>
#include <string>
#include <vector>

#include "protocol/catalogue.h"
#include "protocol/messages/ground_items_messages.h"
#include "protocol/messages/handshake_messages.h"
#include "protocol/messages/identity_messages.h"
#include "protocol/messages/lobby_messages.h"
#include "protocol/messages/save_transfer_messages.h"
#include "protocol/messages/story_notices_messages.h"
#include "protocol/messages/walking_messages.h"
#include "protocol/messages/web_files_messages.h"
#include "protocol/messages/world_call.h"
#include "protocol/messages/world_log_messages.h"

namespace {

using Bytes = std::vector<uint8_t>;

// States of the fuzzer: 0 connected, 1 in the world, 2 in a co-op lobby, 3 co-op game started,
// 4 welcomed on a plain server.
uint8_t stateFor(uint8_t type) {
    if (type >= kel::msg::LobbyList && type <= kel::msg::SaveData) return 2;
    if (type >= kel::msg::CoopWait && type <= kel::msg::CoopConversationNotice) return 3;
    if (type == kel::msg::Welcome) return 0;
    return 1;
}

void append(Bytes& input, const kel::Writer& message) {
    const auto bytes = message.bytes();
    input.push_back(static_cast<uint8_t>(bytes.size()));
    input.push_back(static_cast<uint8_t>(bytes.size() >> 8));
    input.push_back(20);  // ms before it
    input.insert(input.end(), bytes.begin(), bytes.end());
}

std::vector<kel::Writer> everyType() {
    std::vector<kel::Writer> all;
#define KEL_SEED(type, name) all.push_back(kel::encode(kel::name{}));
    KEL_SERVER_MESSAGES(KEL_SEED)
#undef KEL_SEED
    return all;
}

bool save(const std::string& path, const Bytes& input) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(input.data(), 1, input.size(), f) == input.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kel_fuzz_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<kel::Writer> all = everyType();
    for (const kel::Writer& message : all) {
        Bytes input{stateFor(message.type())};
        append(input, message);
        if (!save(dir + "/type-" + std::to_string(message.type()), input)) return 1;
    }
    for (uint8_t state = 0; state < 5; ++state) {
        Bytes input{state};
        for (const kel::Writer& message : all) append(input, message);
        if (!save(dir + "/all-types-state-" + std::to_string(state), input)) return 1;
    }
    return 0;
}
