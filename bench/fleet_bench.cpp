// kel_fleet_bench: how many bots one kel_bot process drives, how steadily, and
// at what cost. For each fleet size it measures the floor of one update (one
// PlayerState-sized packet range-coded with ENet's coder and sent over
// loopback to a socket another process drains) and the floor of one world
// message received (taken from a socket and range-decoded), then runs kel_bot
// against a counting server in this process and reports what the server
// counted, and when each datagram reached the server's socket.
//
//   kel_fleet_bench [--bot build/kel_bot] [--sizes 100,1000,2000,4095]
//                   [--warmup 8] [--seconds 20] [--extra "--stats 5"]
//                   [--server-buffer KB] [--world-rate 20] [--world-bytes 300]
#include <arpa/inet.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/send_batch.h"
#include "protocol/catalogue.h"
#include "protocol/layout.h"
#include "protocol/messages/handshake_messages.h"
#include "protocol/messages/walking_messages.h"
#include "testserver/world_chatter.h"

namespace {

uint64_t monoUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

double cpuSeconds(const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double selfCpu() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return cpuSeconds(r);
}

// utime + stime of a running process, from /proc (clock ticks).
double ownCpu(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15; ++i) {
        fields >> f;
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Of the process and its children: a kel_bot with --workers runs its bots in worker processes.
double processCpu(pid_t pid) {
    double cpu = ownCpu(pid);
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child = 0; children >> child;) cpu += ownCpu(child);
    return cpu;
}

// The datagrams the kernel dropped at the UDP socket bound to this port
// (its receive buffer was full), from /proc/net/udp.
uint64_t socketDrops(uint16_t port) {
    std::ifstream in("/proc/net/udp");
    std::string line;
    std::getline(in, line);  // the header
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::vector<std::string> fields;
        for (std::string f; row >> f;) fields.push_back(f);
        if (fields.size() > 2 && fields[1].ends_with(wanted)) return std::stoull(fields.back());
    }
    return 0;
}

// When each datagram reached the counting server's socket: the kernel's
// receive stamp (SO_TIMESTAMPNS), in one-millisecond buckets over the window.
struct Arrivals {
    int socket = -1;
    bool counting = false;
    uint64_t startNs = 0;
    std::vector<uint32_t> perMs;

    void open(int fd, int seconds) {
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        socket = fd;
        counting = false;
        perMs.assign(static_cast<size_t>(seconds) * 1000, 0);
    }
    void startNow() {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        startNs = static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(ts.tv_nsec);
        counting = true;
    }
    void add(const timespec& stamp) {
        const uint64_t ns = static_cast<uint64_t>(stamp.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(stamp.tv_nsec);
        if (!counting || ns < startNs) return;
        const uint64_t ms = (ns - startNs) / 1'000'000;
        if (ms < perMs.size()) ++perMs[ms];
    }
};
Arrivals arrivals;

using ReceiveFn = int (*)(ENetSocket, ENetAddress*, ENetBuffer*, size_t);

}  // namespace

// libenet's receive, as ENet makes it, with the kernel's stamp of each
// datagram on the counting server's socket. This program defines and exports
// it (bench/CMakeLists.txt), so libenet's own calls come here.
extern "C" int enet_socket_receive(ENetSocket fd, ENetAddress* address, ENetBuffer* buffers, size_t count) {
    static const auto real = reinterpret_cast<ReceiveFn>(dlsym(RTLD_NEXT, "enet_socket_receive"));
    if (fd != arrivals.socket) return real(fd, address, buffers, count);
    sockaddr_in from{};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = reinterpret_cast<iovec*>(buffers);
    message.msg_iovlen = count;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t r = recvmsg(fd, &message, MSG_NOSIGNAL);
    if (r < 0) return errno == EWOULDBLOCK ? 0 : -1;
    if (message.msg_flags & MSG_TRUNC) return -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            arrivals.add(stamp);
        }
    }
    if (address) {
        address->host = from.sin_addr.s_addr;
        address->port = ntohs(from.sin_port);
    }
    return static_cast<int>(r);
}

namespace {

// The q-quantile of a Poisson distribution of mean `mean`.
double poissonQuantile(double mean, double q) {
    double term = std::exp(-mean), sum = term;
    int k = 0;
    while (sum < q && k < 100000) {
        ++k;
        term *= mean / k;
        sum += term;
    }
    return k;
}

// A loopback socket that a child process drains, for as long as this lives.
struct Drain {
    sockaddr_in addr{};
    pid_t pid = -1;

    Drain() {
        const int rx = socket(AF_INET, SOCK_DGRAM, 0);
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(rx, reinterpret_cast<sockaddr*>(&addr), &len);
        pid = fork();
        if (pid == 0) {
            char buf[2048];
            for (;;) {
                if (recv(rx, buf, sizeof buf, 0) < 0) _exit(0);
            }
        }
        close(rx);
    }
    ~Drain() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// A 120-byte datagram (an ENet header and command around a PlayerState),
// range-coded afresh for each update as ENet does.
class FloorDatagram {
public:
    FloorDatagram() : coder_(enet_range_coder_create()), coded_(4096) {
        kel::PlayerState state{.playerId = 7, .position = {300, 15, 0}, .velocity = {-15, 299, 0}, .heading = 92.8f};
        const kel::Writer w = kel::encode(state);
        constexpr size_t kHeaders = 12;  // ENet's protocol and command headers, then the message
        plain_.assign(kHeaders + w.bytes().size(), 0x5A);
        std::memcpy(plain_.data() + kHeaders, w.bytes().data(), w.bytes().size());
    }
    ~FloorDatagram() { enet_range_coder_destroy(coder_); }

    // The coded bytes of update i, valid until the next call.
    iovec code(int i) {
        plain_[4] = static_cast<uint8_t>(i);  // a changing sequence number, as ENet's
        ENetBuffer buffer{};
        buffer.data = plain_.data();
        buffer.dataLength = plain_.size();
        const size_t n = enet_range_coder_compress(coder_, &buffer, 1, plain_.size(), coded_.data(), coded_.size());
        return n ? iovec{coded_.data(), n} : iovec{plain_.data(), plain_.size()};
    }

private:
    void* coder_;
    std::vector<uint8_t> plain_;
    std::vector<uint8_t> coded_;
};

// CPU microseconds of one update at the floor: code the datagram and send it
// over loopback to a socket that a child process drains.
double floorMicros(int updates) {
    const Drain drain;
    const int tx = socket(AF_INET, SOCK_DGRAM, 0);
    connect(tx, reinterpret_cast<const sockaddr*>(&drain.addr), sizeof drain.addr);
    FloorDatagram datagram;
    const double start = selfCpu();
    for (int i = 0; i < updates; ++i) {
        const iovec coded = datagram.code(i);
        send(tx, coded.iov_base, coded.iov_len, 0);
    }
    const double cpu = selfCpu() - start;
    close(tx);
    return cpu * 1e6 / updates;
}

// CPU microseconds of one world message received at the floor: a child
// process sends the coded datagram (ENet's headers around a message of
// `bytes` bytes) over loopback as fast as it can, and this one takes each
// from the socket and range-decodes it, as ENet does for every bot.
double receiveFloorMicros(int messages, uint32_t bytes) {
    const int rx = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(rx, reinterpret_cast<sockaddr*>(&addr), &len);
    constexpr size_t kHeaders = 12;  // ENet's protocol and command headers, then the message
    const kel::Writer message = kel::testserver::worldMessage(bytes, 1);
    std::vector<uint8_t> plain(kHeaders + message.bytes().size(), 0x5A);
    std::memcpy(plain.data() + kHeaders, message.bytes().data(), message.bytes().size());
    void* coder = enet_range_coder_create();
    std::vector<uint8_t> coded(4096);
    ENetBuffer in{plain.data(), plain.size()};
    coded.resize(enet_range_coder_compress(coder, &in, 1, plain.size(), coded.data(), coded.size()));
    const pid_t sender = fork();
    if (sender == 0) {
        const int tx = socket(AF_INET, SOCK_DGRAM, 0);
        connect(tx, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        for (;;) send(tx, coded.data(), coded.size(), 0);
    }
    std::vector<uint8_t> datagram(4096), decoded(4096);
    const double start = selfCpu();
    for (int i = 0; i < messages; ++i) {
        const ssize_t n = recv(rx, datagram.data(), datagram.size(), 0);
        if (n > 0) {
            enet_range_coder_decompress(coder, datagram.data(), static_cast<size_t>(n), decoded.data(), decoded.size());
        }
    }
    const double cpu = selfCpu() - start;
    kill(sender, SIGKILL);
    waitpid(sender, nullptr, 0);
    close(rx);
    enet_range_coder_destroy(coder);
    return cpu * 1e6 / messages;
}

// The same at the batched floor: the datagrams go from `sockets` sockets in
// turn (one per bot, as the fleet's), a pass's worth (a tenth of the
// sockets: 20 updates a second, a pass every 5 ms) queued in the fleet's own
// batch, which hands them to the kernel in submits of up to 64. Negative when
// io_uring cannot be had.
double batchedFloorMicros(int updates, size_t sockets) {
    kel::SendBatch batch;
    std::string why;
    if (!batch.start(why)) return -1;
    const Drain drain;
    std::vector<int> tx(sockets);
    for (int& fd : tx) fd = socket(AF_INET, SOCK_DGRAM, 0);
    FloorDatagram datagram;
    const size_t perPass = std::max<size_t>(1, sockets / 10);
    const double start = selfCpu();
    for (int i = 0; i < updates; ++i) {
        const iovec coded = datagram.code(i);
        batch.queue(tx[static_cast<size_t>(i) % sockets], false, &drain.addr, &coded, 1);
        if ((static_cast<size_t>(i) + 1) % perPass == 0) batch.submit();
    }
    batch.submit();
    const double cpu = selfCpu() - start;
    for (const int fd : tx) close(fd);
    return cpu * 1e6 / updates;
}

double medianOfThree(const auto& measure) {
    std::vector<double> values = {measure(), measure(), measure()};
    std::sort(values.begin(), values.end());
    return values[1];
}

struct PeerCount {
    uint64_t lastUs = 0;
    uint64_t inWindow = 0;
    bool inWorld = false;
    ENetPeer* talkingTo = nullptr;  // in the world and connected: gets the world messages
};

// The counting server's world messages (--world-rate, --world-bytes).
struct Talk {
    uint32_t rate = 0;
    uint32_t bytes = 300;
};

struct RunFigures {
    size_t bots = 0;
    size_t welcomed = 0, inWorld = 0;
    double allInWorldSeconds = -1;
    double meanRate = 0, p1Rate = 0, share18 = 0, share19 = 0;
    double p50Ms = 0, p99Ms = 0, maxMs = 0;
    double botCpuPerUpdateUs = 0, botCpuPerBotSecondMs = 0, botPeakKbPerBot = 0;
    double serverCpuShare = 0;  // of one core, over the window
    uint64_t serverDrops = 0;    // datagrams the kernel dropped at the server's socket, over the window
    uint64_t updates = 0;
    uint64_t worldSent = 0;      // world messages the server sent the bots over the window
    double botCpuPerSentAndReceivedUs = 0;
    // Datagrams that reached the server's socket per millisecond, and what a
    // Poisson stream of the same mean gives: its p99, and its max over as
    // many milliseconds (the 1 - 1/n quantile).
    double arrivalsP99 = 0, arrivalsMax = 0, poissonP99 = 0, poissonMax = 0;
    double floorUs = 0, batchedFloorUs = 0, receiveFloorUs = 0;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t i = static_cast<size_t>(std::min<double>(values.size() - 1, std::floor(p * (values.size() - 1))));
    return values[i];
}

RunFigures runSize(const std::string& botBinary, size_t bots, int warmup, int seconds,
                   const std::vector<std::string>& extra, int serverBufferKb, const Talk& talk) {
    RunFigures f;
    f.bots = bots;
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    // As many peers as ENet's ids allow, all from one address (its default for duplicatePeers).
    ENetHost* host = enet_host_create(&address, ENET_PROTOCOL_MAXIMUM_PEER_ID, kel::kChannelCount, 0, 0);
    if (!host) {
        std::fprintf(stderr, "cannot create the counting server\n");
        std::exit(1);
    }
    enet_host_compress_with_range_coder(host);
    if (serverBufferKb > 0) enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, serverBufferKb * 1024);
    arrivals.open(host->socket, seconds);
    ENetAddress bound{};
    enet_socket_get_address(host->socket, &bound);

    // A plan in --extra says how many bots run when; N then only scales the figures.
    const bool planned = std::find(extra.begin(), extra.end(), "--plan") != extra.end();
    std::vector<std::string> args = {botBinary, "--port", std::to_string(bound.port), "--seconds",
                                     std::to_string(warmup + seconds + 2)};
    if (!planned) args.insert(args.end(), {"--count", std::to_string(bots)});
    args.insert(args.end(), extra.begin(), extra.end());
    const uint64_t spawnUs = monoUs();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }

    std::vector<PeerCount> peers(4096);
    std::vector<double> intervalsMs;
    intervalsMs.reserve(bots * static_cast<size_t>(seconds) * 21);
    uint16_t nextId = 1;
    const uint64_t windowStart = spawnUs + static_cast<uint64_t>(warmup) * 1'000'000;
    const uint64_t windowEnd = windowStart + static_cast<uint64_t>(seconds) * 1'000'000;
    bool windowOpen = false;
    double botCpuAtStart = 0, serverCpuAtStart = 0, botCpuAtEnd = 0, serverCpuAtEnd = 0;
    uint64_t dropsAtStart = 0;
    const uint64_t talkPeriodUs = talk.rate > 0 ? 1'000'000 / talk.rate : 0;
    uint64_t nextTalkUs = spawnUs, talkTicks = 0;
    while (monoUs() < windowEnd) {
        const uint64_t now = monoUs();
        if (!windowOpen && now >= windowStart) {
            windowOpen = true;
            botCpuAtStart = processCpu(pid);
            serverCpuAtStart = selfCpu();
            dropsAtStart = socketDrops(bound.port);
            arrivals.startNow();
        }
        if (talkPeriodUs > 0 && now >= nextTalkUs) {
            nextTalkUs += talkPeriodUs;
            // One packet that every bot's queue refers to, as ENet's broadcast makes it.
            const kel::Writer w = kel::testserver::worldMessage(talk.bytes, talkTicks++);
            ENetPacket* packet = enet_packet_create(w.bytes().data(), w.bytes().size(), 0);
            for (PeerCount& p : peers) {
                if (!p.talkingTo) continue;
                enet_peer_send(p.talkingTo, 1, packet);
                f.worldSent += windowOpen;
            }
            if (packet->referenceCount == 0) enet_packet_destroy(packet);
        }
        ENetEvent event;
        int r = enet_host_service(host, &event, 1);
        while (r > 0) {
            // A peer id that a bot that left had is another bot's now.
            if (event.type == ENET_EVENT_TYPE_CONNECT) peers[event.peer->incomingPeerID].lastUs = 0;
            if (event.type == ENET_EVENT_TYPE_DISCONNECT) peers[event.peer->incomingPeerID].talkingTo = nullptr;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                const uint8_t* data = event.packet->data;
                const size_t length = event.packet->dataLength;
                PeerCount& peer = peers[event.peer->incomingPeerID];
                if (length > 0 && data[0] == kel::msg::PlayerState) {
                    const uint64_t t = monoUs();
                    if (windowOpen) {
                        ++peer.inWindow;
                        if (peer.lastUs != 0) intervalsMs.push_back(static_cast<double>(t - peer.lastUs) / 1000.0);
                    }
                    peer.lastUs = t;
                } else if (length > 0 && data[0] == kel::msg::Hello) {
                    kel::Welcome welcome{.playerId = nextId++, .slots = ENET_PROTOCOL_MAXIMUM_PEER_ID, .serverName = "count"};
                    welcome.tokenGroup = kel::Welcome::TokenGroup{.token = nextId, .reconnectSeconds = 0};
                    const kel::Writer w = kel::encode(welcome);
                    enet_peer_send(event.peer, 0,
                                   enet_packet_create(w.bytes().data(), w.bytes().size(), ENET_PACKET_FLAG_RELIABLE));
                    ++f.welcomed;
                } else if (length > 0 && data[0] == kel::msg::EnterWorld && !peer.inWorld) {
                    peer.inWorld = true;
                    peer.talkingTo = event.peer;
                    if (++f.inWorld == bots) f.allInWorldSeconds = static_cast<double>(monoUs() - spawnUs) / 1e6;
                }
                enet_packet_destroy(event.packet);
            }
            r = enet_host_check_events(host, &event);
        }
    }
    botCpuAtEnd = processCpu(pid);
    serverCpuAtEnd = selfCpu();
    f.serverDrops = socketDrops(bound.port) - dropsAtStart;
    arrivals.counting = false;
    std::vector<double> perMs(arrivals.perMs.begin(), arrivals.perMs.end());
    double arrived = 0;
    for (const double n : perMs) arrived += n;
    f.arrivalsP99 = percentile(perMs, 0.99);
    f.arrivalsMax = perMs.empty() ? 0 : *std::max_element(perMs.begin(), perMs.end());
    const double mean = perMs.empty() ? 0 : arrived / static_cast<double>(perMs.size());
    f.poissonP99 = poissonQuantile(mean, 0.99);
    f.poissonMax = poissonQuantile(mean, 1.0 - 1.0 / static_cast<double>(std::max<size_t>(perMs.size(), 2)));

    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    enet_host_destroy(host);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s did not run to its end (wait status %d): no figures for %zu bots\n",
                     botBinary.c_str(), status, bots);
        std::exit(1);
    }

    std::vector<double> rates;
    for (const PeerCount& p : peers) {
        if (!p.inWorld) continue;
        rates.push_back(static_cast<double>(p.inWindow) / seconds);
        f.updates += p.inWindow;
    }
    while (rates.size() < bots) rates.push_back(0);  // bots that never entered count as silent
    double sum = 0;
    size_t at18 = 0, at19 = 0;
    for (double r : rates) {
        sum += r;
        at18 += r >= 18.0;
        at19 += r >= 19.0;
    }
    f.meanRate = sum / static_cast<double>(bots);
    f.p1Rate = percentile(rates, 0.01);
    f.share18 = 100.0 * static_cast<double>(at18) / static_cast<double>(bots);
    f.share19 = 100.0 * static_cast<double>(at19) / static_cast<double>(bots);
    f.p50Ms = percentile(intervalsMs, 0.50);
    f.p99Ms = percentile(intervalsMs, 0.99);
    f.maxMs = intervalsMs.empty() ? 0 : *std::max_element(intervalsMs.begin(), intervalsMs.end());
    const double botCpu = botCpuAtEnd - botCpuAtStart;
    f.botCpuPerUpdateUs = f.updates ? botCpu * 1e6 / static_cast<double>(f.updates) : 0;
    f.botCpuPerSentAndReceivedUs =
        f.updates + f.worldSent ? botCpu * 1e6 / static_cast<double>(f.updates + f.worldSent) : 0;
    f.botCpuPerBotSecondMs = botCpu * 1e3 / static_cast<double>(bots) / seconds;
    f.botPeakKbPerBot = static_cast<double>(usage.ru_maxrss) / static_cast<double>(bots);
    f.serverCpuShare = (serverCpuAtEnd - serverCpuAtStart) / seconds;
    return f;
}

std::vector<std::string> splitWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace

int main(int argc, char** argv) {
    std::string bot = "build/kel_bot";
    std::vector<size_t> sizes = {100, 1000, 2000, 4095};
    // The counting server's socket keeps ENet's own receive buffer, as every
    // server that asks for no other has; --server-buffer KB asks for another
    // (the kernel caps it at net.core.rmem_max).
    int warmup = 8, seconds = 20, serverBufferKb = 0;
    Talk talk;
    std::vector<std::string> extra;
    const char* const usage =
        "usage: kel_fleet_bench [--bot build/kel_bot] [--sizes 100,1000,2000,4095]\n"
        "                       [--warmup 8] [--seconds 20] [--extra \"--stats 5\"] [--server-buffer KB]\n"
        "                       [--world-rate 20] [--world-bytes 300]\n";
    const auto count = [](const std::string& text, size_t& out) {
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        return ec == std::errc() && end == text.data() + text.size() && out > 0;
    };
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        size_t number = 0;
        bool ok = i + 1 < argc;
        if (option == "--bot") {
            bot = value;
        } else if (option == "--warmup" || option == "--seconds") {
            ok = ok && count(value, number) && number <= 3600;
            (option == "--warmup" ? warmup : seconds) = static_cast<int>(number);
        } else if (option == "--server-buffer") {
            ok = ok && count(value, number) && number <= 1024 * 1024;
            serverBufferKb = static_cast<int>(number);
        } else if (option == "--world-rate" || option == "--world-bytes") {
            ok = ok && count(value, number) && number <= (option == "--world-rate" ? 1000u : 1200u);
            (option == "--world-rate" ? talk.rate : talk.bytes) = static_cast<uint32_t>(number);
        } else if (option == "--extra") {
            extra = splitWords(value);
        } else if (option == "--sizes") {
            sizes.clear();
            std::istringstream in(value);
            for (std::string n; ok && std::getline(in, n, ',');) {
                ok = count(n, number);
                sizes.push_back(number);
            }
            ok = ok && !sizes.empty();
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "kel_fleet_bench: bad option %s\n%s", option.c_str(), usage);
            return 2;
        }
    }
    if (enet_initialize() != 0) return 1;
    std::printf("%6s %8s %9s %7s %7s %7s %7s %8s %8s %8s %9s %9s %9s %9s %8s %7s %7s %8s %7s %7s %7s %7s %9s %9s %8s "
                "%7s\n",
                "bots", "in-world", "all-in s", "upd/s", "p1 /s", ">=18%", ">=19%", "p50 ms", "p99 ms", "max ms",
                "us/upd", "floor us", "batch us", "ratio", "ms/bot/s", "KB/bot", "server", "drops", "arr p99",
                "arr max", "poi p99", "poi max", "recv/s", "us/s+r", "rx floor", "ratio2");
    for (size_t n : sizes) {
        // The machine is shared and its floors move: the median of three
        // measurements right before each size.
        const double floorUs = medianOfThree([] { return floorMicros(100000); });
        const double batchedUs = medianOfThree([n] { return batchedFloorMicros(100000, n); });
        const double receiveUs =
            talk.rate > 0 ? medianOfThree([&talk] { return receiveFloorMicros(100000, talk.bytes); }) : 0;
        RunFigures f = runSize(bot, n, warmup, seconds, extra, serverBufferKb, talk);
        f.floorUs = floorUs;
        f.batchedFloorUs = batchedUs;
        f.receiveFloorUs = receiveUs;
        const double floors = f.floorUs + f.receiveFloorUs;
        std::printf("%6zu %8zu %9.2f %7.2f %7.2f %7.1f %7.1f %8.1f %8.1f %8.1f %9.2f %9.2f %9.2f %9.2f %8.3f %7.1f "
                    "%6.0f%% %8llu %7.0f %7.0f %7.0f %7.0f %9.2f %9.2f %8.2f %7.2f\n",
                    f.bots, f.inWorld, f.allInWorldSeconds, f.meanRate, f.p1Rate, f.share18, f.share19, f.p50Ms,
                    f.p99Ms, f.maxMs, f.botCpuPerUpdateUs, f.floorUs, f.batchedFloorUs,
                    f.floorUs > 0 ? f.botCpuPerUpdateUs / f.floorUs : 0, f.botCpuPerBotSecondMs, f.botPeakKbPerBot,
                    f.serverCpuShare * 100.0, static_cast<unsigned long long>(f.serverDrops), f.arrivalsP99,
                    f.arrivalsMax, f.poissonP99, f.poissonMax,
                    static_cast<double>(f.worldSent) / seconds / static_cast<double>(n), f.botCpuPerSentAndReceivedUs,
                    f.receiveFloorUs, floors > 0 ? f.botCpuPerSentAndReceivedUs / floors : 0);
        std::fflush(stdout);
    }
    enet_deinitialize();
    return 0;
}
