#pragma once
#include <netinet/in.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kel {

// How the bots' datagrams reach the kernel (--io): batch, io_uring submits
// of up to 64; plain, one sendmsg each; auto, batch where the kernel
// allows it and plain elsewhere.
enum class IoMode : uint8_t { Auto, Batch, Plain };

// Datagrams from many sockets gathered during a pass and handed to the
// kernel in io_uring submits of up to 64 (the rest at the pass's end),
// instead of one sendmsg each. Each datagram's
// bytes are copied when it is queued, so the caller may reuse its buffers at
// once. The kernel sends them in the order they were queued; a send it
// refuses (a full socket buffer, a closed socket) is lost, as a plain send
// that fails is.
class SendBatch {
public:
    SendBatch();
    ~SendBatch();
    SendBatch(const SendBatch&) = delete;
    SendBatch& operator=(const SendBatch&) = delete;

    // Sets up the ring and proves that the kernel takes a sendmsg through it.
    // False, with the reason, where io_uring is missing or refused (an old
    // kernel, a seccomp profile, kernel.io_uring_disabled).
    bool start(std::string& why);
    bool started() const { return ring_ != nullptr; }

    // Enters a socket in the ring's table of files, where its sends skip the
    // kernel's lookup of the descriptor and its count of the file's users (a
    // write to the file, which lies wherever the kernel made it). The table
    // holds the socket open: unfix before closing it. False where the kernel
    // keeps no table or the descriptor lies past it; its sends then go by
    // descriptor.
    bool fix(int fd);
    void unfix(int fd);
    // Queues one datagram to `to`, or to the peer of a connected socket when
    // `to` is null, gathered from parts, on a socket fixed or not. A full
    // batch is submitted first. False when the batch is closed: the caller
    // sends the datagram another way.
    bool queue(int fd, bool fixed, const sockaddr_in* to, const iovec* parts, size_t count);
    // Hands the queued datagrams to the kernel in one call and waits until it
    // has taken them all (a UDP send completes within the call). A connected
    // socket's send that fails with the port unreachable of an earlier
    // datagram (which cleared the error) goes once more, as an unconnected
    // socket, which never hears of it, would have sent it. When the
    // kernel refuses the submit itself, what the batch held is lost and the
    // batch closes: false, and failure() says why.
    bool submit();
    bool empty() const { return queued_ == 0; }
    const std::string& failure() const { return failure_; }

    uint64_t submits() const { return submits_; }
    // Where the sends the kernel failed are counted.
    void countRefusedIn(uint64_t& counter) { refused_ = &counter; }

private:
    struct Ring;
    struct Slot;
    void close();
    // Puts the send of slot `index` in the ring.
    void prepare(unsigned index);

    std::unique_ptr<Ring> ring_;
    std::unique_ptr<Slot[]> slots_;
    std::unique_ptr<uint8_t[]> arena_;
    size_t used_ = 0;
    // Descriptors below this have a place in the table; 0 before the first
    // fix, -1 when the kernel keeps none.
    int tableSize_ = 0;
    unsigned queued_ = 0;
    uint64_t submits_ = 0;
    uint64_t ownRefused_ = 0;
    uint64_t* refused_ = &ownRefused_;
    std::string failure_;
};

}  // namespace kel
