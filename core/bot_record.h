#pragma once
#include <concepts>
#include <cstdint>
#include <string>

#include "core/answers_state.h"
#include "core/bot_settings.h"
#include "core/chaos_state.h"
#include "core/ground_items_state.h"
#include "core/identity_state.h"
#include "core/link_phase.h"
#include "core/lobby_state.h"
#include "core/packet_sink.h"
#include "core/player_actions_state.h"
#include "core/reconnect_state.h"
#include "core/save_transfer_state.h"
#include "core/story_state.h"
#include "core/walking_state.h"
#include "core/web_files_state.h"
#include "platform/host_pool.h"
#include "protocol/outgoing.h"

struct _ENetHost;
struct _ENetPeer;

namespace kel {

struct LinkConditioner;
struct NetworkFigures;

// One connection to the server. A new link, a dropped one and a lost one all
// start from a fresh Link.
struct Link {
    _ENetPeer* peer = nullptr;
    LinkPhase phase = LinkPhase::Connecting;
    uint64_t openedMs = 0;       // when the link was opened
    uint64_t lastServiceMs = 0;   // 0: a new link is serviced at once
    uint64_t nextTimerMs = 0;     // when to look whether ENet waits for an acknowledgement
    bool eventsLeft = false;      // the last service stopped at its bound; ENet holds more
    bool queued = false;          // the turn handed ENet something to send
    // What the stall watch keeps (core/stalls.h).
    uint64_t lastHeardMs = 0;     // the pass in which the socket last had something to read
    uint64_t waitingSinceMs = 0;  // since when the server owes the bot an acknowledgement; 0: none
    uint64_t answerOwedSinceMs = 0;  // since when it owes the bot an answer to a request; 0: none
    uint32_t rttMs = 0;           // ENet's round trip when the link was last looked at
    uint32_t stallEpisode = 0;    // the episode in which this link stalled last
    bool stalled = false;
    // What the link's health samples counted so far (core/link_health.h).
    uint32_t lostCounted = 0;     // ENet's packets lost in its current loss interval
    uint32_t lossEpoch = 0;       // when that interval began (ENet's clock)
    uint32_t sampledAckTime = 0;  // ENet's time of the last acknowledgement the samples saw
};

// The state of one simulated player. Times are nowMs() readings; 0 = not
// scheduled. Each part of the bot keeps its fields in a sub-record of its own,
// declared beside the code that gives them meaning.
struct BotRecord {
    std::string name;
    const BotSettings* settings = nullptr;  // what shapes this bot; shared, read-only
    PacketSink* sink = nullptr;         // where send() puts the bot's messages
    _ENetHost* enetHost = nullptr;      // the bot's own host; empty while the link is dropped
    uint32_t slot = kNoHostSlot;        // its place in the fleet, where its host lies (platform/host_pool.h)
    Link link;
    LinkConditioner* conditioner = nullptr;  // what its network does to its datagrams; none: nothing
    NetworkFigures* network = nullptr;       // its network's figures, when the run shapes links
    uint16_t playerId = 0xFFFF;         // from the Welcome
    bool coopServer = false;            // the Welcome announced co-op lobbies
    bool leftRun = false;               // said goodbye before the run's end (core/link.h leaveRun)
    ReconnectState reconnect;           // world/handshake
    WalkState walk;                     // world/walking
    PlayerActionsState actions;         // world/player_actions
    GroundItemsState groundItems;       // world/ground_items
    WebFilesState webFiles;             // world/web_files
    LobbyClientState lobby;             // coop/lobby
    StoryState story;                   // coop/story, coop/story_notices
    SaveTransferState save;             // coop/save_transfer
    IdentityState identity;             // identity/identity
    AnswersState answers;               // core/answers
    ChaosState chaos;                   // chaos/

    bool connected() const {
        return link.phase == LinkPhase::Connected || link.phase == LinkPhase::Welcomed ||
               link.phase == LinkPhase::InWorld;
    }
    bool welcomed() const { return link.phase == LinkPhase::Welcomed || link.phase == LinkPhase::InWorld; }
    bool inWorld() const { return link.phase == LinkPhase::InWorld; }
    bool linkDropped() const { return link.phase == LinkPhase::Dropped; }
    bool finished() const { return link.phase == LinkPhase::Finished; }
    bool chaotic() const { return settings && settings->chaos.chaosRate > 0.0f; }

    // One message, one packet, on the channel and with the flags that the
    // message catalogue gives its type; false when the link did not take it.
    // The message is measured once and written straight into the packet.
    template <class M>
        requires(!std::derived_from<M, OutgoingMessage>)
    bool send(const M& message) {
        return send(LayoutMessage<M>(message));
    }
    bool send(const OutgoingMessage& message);
};

}  // namespace kel
