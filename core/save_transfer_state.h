#pragma once
#include <string>

namespace kel {

// The leader's save: sent once by a leader, assembled by a member.
struct SaveTransferState {
    bool uploaded = false;  // never cleared: a bot uploads at most once per run
    std::string received;   // only grows
};

}  // namespace kel
