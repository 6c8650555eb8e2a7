// Arbitrary text as a figures file (--merge, --compare, --baseline): the
// reader never crashes, says why it refuses a text, and reads back what it
// writes of one it takes: the same figures, the same file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "stats/summary_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto summary = kel::fromJson(std::string(reinterpret_cast<const char*>(data), size), error);
    if (!summary) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::string written = kel::toJson(*summary);
    const auto again = kel::fromJson(written, error);
    if (!again || kel::toJson(*again) != written) std::abort();
    return 0;
}
