// Arbitrary datagrams as answers to the server-list query: the reader never
// reads past the datagram, and what the query would print stays printable
// (newlines and tabs kept, every other control byte escaped).
#include <cstdint>
#include <cstdlib>

#include "platform/log.h"
#include "query/query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kel::QueryAnswer answer = kel::readQueryAnswer(data, size);
    if (answer.kind != kel::QueryAnswer::Kind::Info) return 0;
    if (answer.info.size() + 8 > size || answer.info.find('\0') != std::string_view::npos) std::abort();
    kel::StringLog log;
    log.block(answer.info);
    for (const char ch : log.text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) std::abort();
    }
    return 0;
}
