#include <enet/enet.h>

#include <unistd.h>

#include <cstdio>

#include "app/command_line.h"
#include "bot/fleet.h"
#include "platform/console.h"
#include "platform/log.h"
#include "platform/signals.h"
#include "protocol/digest.h"
#include "query/query.h"

int main(int argc, char** argv) {
    const kel::ParseResult parsed = kel::parseCommandLine(argc, argv);
    switch (parsed.kind) {
        case kel::ParseResult::Kind::Help:
            kel::printHelp(stdout);
            return 0;
        case kel::ParseResult::Kind::Error:
            std::fprintf(stderr, "%s\n", parsed.error.c_str());
            return 2;
        case kel::ParseResult::Kind::Run:
            break;
    }
    if (enet_initialize() != 0 || !kel::initCrypto()) return 1;

    const kel::Settings& settings = parsed.settings;
    if (settings.queryMode) {
        kel::FdLog log(STDOUT_FILENO);
        const int code = kel::runQuery(log, settings.host, settings.port);
        log.flush();
        enet_deinitialize();
        kel::closingPause(false);
        return code;
    }
    return kel::runFleet(settings);
}
