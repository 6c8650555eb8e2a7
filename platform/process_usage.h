#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

// What the kernel tells about another process on this machine (/proc/PID).
struct ProcessUsage {
    uint64_t cpuNs = 0;          // CPU time of all its threads so far, user and system
    uint64_t residentBytes = 0;  // resident memory
    uint64_t threads = 0;
    uint64_t openFiles = 0;      // file descriptors, sockets included
};

// Reads /proc/PID once; false with why ("no process with id 12", "cannot
// read /proc/12/fd: Permission denied"), also for a process that has ended
// and is not yet reaped (a zombie).
bool readProcessUsage(int pid, ProcessUsage& out, std::string& why);

// The datagrams the kernel dropped because a receive buffer was full, at the
// UDP sockets bound to `port`, since each socket was made: from the tables of
// /proc/net/udp and udp6 (`table`, both one after the other), or those of the
// process's network namespace (/proc/PID/net/...). Nullopt when no socket
// is bound to the port, or the tables cannot be read.
std::optional<uint64_t> udpPortDrops(std::string_view table, uint16_t port);
std::optional<uint64_t> readUdpPortDrops(int pid, uint16_t port);

// Where the time of some of this machine's CPUs went, in clock ticks.
struct CpuTicks {
    uint64_t busy = 0;   // user, nice, system, irq and softirq (a guest's time is in user)
    uint64_t idle = 0;   // idle and iowait
    uint64_t steal = 0;  // what the hypervisor gave other guests while these CPUs wanted to run
};

// The ticks of the CPUs numbered `cpus`, from the "cpuN" lines of the text
// of /proc/stat; nullopt when it has none of them.
std::optional<CpuTicks> cpuTicks(std::string_view procStat, const std::vector<int>& cpus);

// The CPUs this process may run on, and its own CPU time (every thread, user
// and system), read together: two of them tell what took those CPUs between.
struct CpuSample {
    CpuTicks cpus;
    uint64_t ownNs = 0;
};
// Nullopt where /proc/stat cannot be read.
// The CPUs this process may run on (its affinity, which taskset and a
// container's cpuset narrow); empty if the kernel would not say.
std::vector<int> usableCpus();
std::optional<CpuSample> sampleCpu();
uint64_t clockTicksPerSecond();

}  // namespace kel
