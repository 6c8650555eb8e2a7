#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace kel {

// The requests whose answers a run times, each with its figure name
// (`take_p99`, `unanswered_take`, `kel_bot_answer_seconds{request="take"}`).
// docs/figures.md gives the answer that each one waits for.
enum class Request : uint8_t {
    Hello,  // answered by Welcome or Rejected
    Drop,   // DropItem: by the next DropResult
    Take,   // PickUpItem: by the TakeResult of its item
    Lobby,  // LobbyRequest create or join: by the next LobbyState
    File,   // FileRequest of at least one file: by the first chunk of a file it asked for
    Cutscene,  // CoopCutsceneHeld: by the CoopGo of its stage
    Vote,      // CoopVote: by the CoopVoteDone of its kind and key
};
inline constexpr size_t kRequestKinds = 7;
inline constexpr std::array<const char*, kRequestKinds> kRequestNames = {"hello", "drop", "take",    "lobby",
                                                                         "file",  "cutscene", "vote"};
// The co-op party's requests are answered when every member has held or
// voted: their times hold the other members' too, and until then the server
// owes the bot nothing (core/stalls.h).
inline constexpr std::array<bool, kRequestKinds> kAnsweredForTheParty = {false, false, false, false,
                                                                         false, true,  true};

// A figure kept for each kind of request, indexed by it.
template <typename T>
using PerRequest = std::array<T, kRequestKinds>;

constexpr size_t indexOf(Request r) { return static_cast<size_t>(r); }

}  // namespace kel
