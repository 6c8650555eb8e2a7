#pragma once
#include <cstdint>

namespace kel {

// Each bot needs one UDP socket. Raises the soft limit of open files so that
// `needed` more descriptors fit, up to the hard limit; false when even the hard
// limit is too small (the shortfall is reported once by the caller).
bool ensureFileDescriptors(uint64_t needed, uint64_t& limitOut);

}  // namespace kel
