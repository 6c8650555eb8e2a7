#pragma once
#include <enet/enet.h>
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/link_conditioner.h"
#include "platform/send_batch.h"

namespace kel {

// The seam between ENet and the kernel for the bots' sockets. libenet makes
// its socket calls through its procedure linkage table, and kel_bot defines
// and exports enet_socket_send and enet_socket_receive
// (platform/enet_seam.cpp), so libenet's calls for every socket come here. A
// socket that is not attached goes straight on to libenet's own functions:
// the query's, and a stand-in server's in the same process. An attached
// socket's datagrams pass its conditioner, if it has one, and then go out at
// once or, when batching, with the pass's submit. An attached socket is
// connected to the address of its first datagram, so that the kernel keeps
// its route instead of looking it up for every datagram (a sixth of a send's
// cost, bench/RESULTS.md); ENet takes datagrams from its peer's address only,
// so what the bot receives stays the same. One thread attaches, sends and
// flushes; other threads may pass through.
class SocketLayer {
public:
    static SocketLayer& instance();

    // Whether libenet's calls really reach this layer: a probe host's first
    // datagram must arrive here (it is kept from the network). False, with
    // the reason, in a program that does not export the seam.
    bool interposed(std::string& why);
    // Sends the attached sockets' datagrams in io_uring submits of up to 64
    // from now on; false, with the reason, when io_uring cannot be had.
    bool startBatching(std::string& why);
    bool batching() const { return batch_.started(); }

    // Attaches a bot's socket, with the conditioner of its link or none.
    void attach(int fd, LinkConditioner* conditioner);
    // Before the socket closes: what waits for it is sent or forgotten.
    void detach(int fd);
    // Once a pass: the conditioners' datagrams that are due go out, and
    // what the pass queued goes to the kernel.
    void flush(uint64_t now);
    // Whether the down path of a conditioned link holds a datagram due by
    // now, which only a service of its host takes in.
    static bool arrivalDue(const LinkConditioner& conditioner, uint64_t now) {
        return conditioner.down.due(now * 1000) != nullptr;
    }

    // Where the datagrams of attached sockets that the kernel did not take
    // are counted: a plain send that fails (a full socket buffer), a batched
    // one that the kernel refuses.
    void countLossesIn(uint64_t& counter) {
        lost_ = &counter;
        batch_.countRefusedIn(counter);
    }
    uint64_t submits() const { return batch_.submits(); }

    int send(ENetSocket fd, const ENetAddress* address, const ENetBuffer* buffers, size_t count);
    int receive(ENetSocket fd, ENetAddress* address, ENetBuffer* buffers, size_t count);

private:
    struct Entry {
        LinkConditioner* conditioner = nullptr;
        bool attached = false;
        bool probe = false;  // the interposition probe's socket: its datagram is kept back
        bool pending = false;  // its up path holds datagrams
        bool fixed = false;  // in the batch's table of files
        bool placed = false;  // its first datagram was seen, and the socket connected or not
        bool connected = false;
        sockaddr_in peer{};  // the address of its first datagram
    };

    SocketLayer() = default;
    Entry* entry(int fd) const;
    // Connects the socket to host and port at its first datagram, and unties
    // it at a datagram to another address; whether they are its peer's.
    static bool toPeer(int fd, Entry& e, uint32_t host, uint16_t port);
    void transmit(int fd, Entry& e, const HeldDatagram& d);
    int plainSend(int fd, const Entry& e, const ENetAddress* address, const ENetBuffer* buffers, size_t count);
    // Sends what is due on the socket's up path; true while it holds more.
    bool releaseUp(int fd, Entry& e, uint64_t nowUs);
    void stopBatching();

    // One entry per possible descriptor, allocated once (untouched pages
    // cost nothing), so a thread that passes through never sees it move.
    std::atomic<Entry*> entries_{nullptr};
    std::atomic<size_t> size_{0};
    std::vector<int> pending_;
    std::vector<uint8_t> scratch_;
    SendBatch batch_;
    uint64_t ownLost_ = 0;  // until countLossesIn
    uint64_t* lost_ = &ownLost_;
    bool probeSeen_ = false;
    bool batchStopped_ = false;
};

}  // namespace kel
