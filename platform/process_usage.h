#pragma once
#include <cstdint>
#include <string>

namespace kel {

// What the kernel tells about another process on this machine (/proc/PID).
struct ProcessUsage {
    uint64_t cpuNs = 0;          // CPU time of all its threads so far, user and system
    uint64_t residentBytes = 0;  // resident memory
    uint64_t threads = 0;
    uint64_t openFiles = 0;      // file descriptors, sockets included
};

// Reads /proc/PID once; false with why ("no process with id 12", "cannot
// read /proc/12/fd: Permission denied").
bool readProcessUsage(int pid, ProcessUsage& out, std::string& why);

}  // namespace kel
