#pragma once
#include <cstddef>

#include "protocol/messages/web_files_messages.h"

// How much the stand-in server keeps, so that its memory stays flat however
// long it runs and whatever its clients send. What is not named here is kept
// per connected client and goes when the client leaves (its lobby place, its
// file deliveries, its place in the story's party and votes), or is bounded by
// the message that carries it. The resume window is Options::reconnectSeconds:
// a client that left is forgotten (its name, figures and resume token) once
// that long has passed. Only a Server with Options::record (the tests) keeps
// every event and log line.
namespace kel::testserver::limits {

// Story events kept for a resynchronisation: the last 1,024. A CoopSync is
// answered with those of them after the number it names.
inline constexpr size_t kStoryEventsKept = 1024;

// Votes running at once: a vote on a new key past these ends the one that has
// run longest, undecided. A vote holds one choice per member of the party; a
// member that leaves takes its choice with it.
inline constexpr size_t kVotesRunning = 64;

// Story characters whose state is kept: as many as one CoopNpcStates carries.
// A new one past these drops the one first reported.
inline constexpr size_t kNpcStatesKept = 255;

// Ground items lying at once: a drop past these removes the oldest item
// (GroundItemRemoved, destroyed, to everyone) before it lands.
inline constexpr size_t kGroundItemsKept = 4096;

// Web UI files one client may have waiting (a manifest's most entries); the
// further indexes of its requests are ignored.
inline constexpr size_t kFilesWaitingPerClient = FileManifest::kMaxEntries;

// Server-list query tokens outstanding: past these all are forgotten, and a
// sender that loses its token gets a new challenge.
inline constexpr size_t kQueryTokens = 4096;

// Bytes queued for one bot by the hostile flood: a bot that falls behind is
// skipped rather than buried deeper.
inline constexpr size_t kHostileQueuedPerBot = 256 * 1024;

// A log line is cut after this many bytes of its text, and says how long it
// was: a client's 64 KB text in each of hundreds of messages a second would
// otherwise fill the log faster than it can be written.
inline constexpr size_t kLogLineBytes = 400;

}  // namespace kel::testserver::limits
