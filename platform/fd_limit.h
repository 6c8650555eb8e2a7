#pragma once
#include <cstdint>

namespace kel {

// Each bot needs one UDP socket. Raises the soft limit of open files, up to the
// hard limit, so that `wanted` more descriptors fit beside those already open
// and a small reserve; returns how many of the `wanted` can be opened.
uint64_t reserveFileDescriptors(uint64_t wanted, uint64_t& limitOut);

// Descriptors that a part of the program may hold at any time besides the
// bots' sockets (the metrics endpoint's connections; a negative count gives
// them back): the soft limit is raised to hold them too, as far as the hard
// limit allows, so that they never take the socket a bot opens again.
void setDescriptorsAside(int64_t count);

// The most sockets one process can ever have on this machine, whatever its
// limits are raised to (the kernel's nr_open), less the reserve.
uint64_t maxSocketsPerProcess();

}  // namespace kel
