#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/figures.h"
#include "platform/process_usage.h"

namespace kel {

// One reading of the server's process, as the figures keep it.
struct ServerSample {
    uint64_t cpuBasisPoints = 0;  // CPU share since the previous reading; 10000 is one core
    uint64_t residentBytes = 0;
    uint64_t threads = 0;
    uint64_t openFiles = 0;
    // Datagrams the kernel dropped at the server's port since the previous
    // reading (its receive buffer was full); nullopt when no socket there was found.
    std::optional<uint64_t> socketDrops;
};

// The server's process on this machine (--server-pid), read once a second
// beside the other samples of the run.
class ServerWatch {
public:
    // Reads the process, and the drops at the run's port in its network
    // namespace, a first time; false with why the process cannot be read.
    bool open(int pid, uint16_t port, uint64_t now, std::string& why);
    // Reads it again and adds the reading to the figures, the resident
    // memory at `runMs` (since the run's start) to their line. Nullopt once
    // the process is gone or unreadable: said once on standard error, and
    // the run goes on without.
    std::optional<ServerSample> sample(Figures& figures, uint64_t now, uint64_t runMs);

private:
    int pid_ = 0;
    uint16_t port_ = 0;
    bool lost_ = false;
    std::optional<uint64_t> lastDrops_;
    ProcessUsage last_;
    uint64_t lastMs_ = 0;
};

// The CPU share from two readings `elapsedMs` apart, in hundredths of a per cent.
uint64_t cpuBasisPoints(uint64_t cpuNsBefore, uint64_t cpuNsAfter, uint64_t elapsedMs);

}  // namespace kel
