#pragma once
#include <string>

namespace kel {

// The leader's save: sent once by a leader, assembled by a member.
struct SaveTransferState {
    bool uploaded = false;  // never cleared: a bot uploads at most once per run
    std::string received;   // only grows
};

// The save the leader uploads for its party (--load-save).
struct SaveTransferSettings {
    std::string loadSavePath;
    std::string loadSave;  // that file's bytes, read at start (readLoadSave)
    bool operator==(const SaveTransferSettings&) const = default;
};

}  // namespace kel
