#include "stats/server_watch.h"

#include <cstdio>

namespace kel {

uint64_t cpuBasisPoints(uint64_t cpuNsBefore, uint64_t cpuNsAfter, uint64_t elapsedMs) {
    if (elapsedMs == 0 || cpuNsAfter < cpuNsBefore) return 0;
    // ns / (ms * 1e6) of a whole, in hundredths of a per cent; rounded.
    return ((cpuNsAfter - cpuNsBefore) + elapsedMs * 50) / (elapsedMs * 100);
}

bool ServerWatch::open(int pid, uint16_t port, uint64_t now, std::string& why) {
    pid_ = pid;
    port_ = port;
    lastMs_ = now;
    if (!readProcessUsage(pid, last_, why)) return false;
    lastDrops_ = readUdpPortDrops(pid, port);
    return true;
}

std::optional<ServerSample> ServerWatch::sample(Figures& f, uint64_t now, uint64_t runMs) {
    if (lost_) return std::nullopt;
    ProcessUsage usage;
    std::string why;
    if (!readProcessUsage(pid_, usage, why)) {
        lost_ = true;
        std::fprintf(stderr, "kel_bot: --server-pid %d: %s; its figures end here\n", pid_, why.c_str());
        return std::nullopt;
    }
    ServerSample s{cpuBasisPoints(last_.cpuNs, usage.cpuNs, now - lastMs_), usage.residentBytes, usage.threads,
                   usage.openFiles};
    // The kernel counts a socket's drops from its making: a socket made
    // again (a server that rebinds) starts from its own count.
    const std::optional<uint64_t> drops = readUdpPortDrops(pid_, port_);
    if (drops && lastDrops_) s.socketDrops = *drops >= *lastDrops_ ? *drops - *lastDrops_ : *drops;
    lastDrops_ = drops;
    last_ = usage;
    lastMs_ = now;
    f.serverCpuBasisPoints.add(s.cpuBasisPoints);
    f.serverRssBytes.add(s.residentBytes);
    f.serverThreads.add(s.threads);
    f.serverOpenFiles.add(s.openFiles);
    if (s.socketDrops) f.serverSocketDrops.add(*s.socketDrops);
    f.serverRssFit.add(static_cast<double>(runMs) / 1000.0, static_cast<double>(s.residentBytes));
    return s;
}

}  // namespace kel
