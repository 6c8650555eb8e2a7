// Opening a bot's link, outside the fleet.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <enet/enet.h>

#include "core/link.h"
#include "tests/fixtures.h"

namespace kel::test {
namespace {

// The server's name is looked up by the first bot that opens a link; every
// later link (an arrival's, a reconnection's) goes to the address found then,
// even when the name would no longer resolve. A failed lookup is not kept:
// the next bot tries again, and each bot that fails says so.
TEST(Link, TheServersNameIsLookedUpOnceARunAndAFailedLookupIsNotKept) {
    BotHarness h;
    h.run.host = "no-such-host.invalid";
    EXPECT_FALSE(openLink(h.run, h.bot, 1000));
    EXPECT_EQ(h.takeLog(), "[Bot1] cannot resolve no-such-host.invalid - this bot stops\n");
    EXPECT_FALSE(h.run.hostAddress.has_value());

    BotRecord second, third;
    for (BotRecord* bot : {&second, &third}) {
        bot->settings = &h.settings;
        bot->sink = &h.sink;
    }
    second.name = "Bot2";
    third.name = "Bot3";
    h.run.host = "127.0.0.1";
    ASSERT_TRUE(openLink(h.run, second, 1000));
    h.run.host = "no-such-host.invalid";
    ASSERT_TRUE(openLink(h.run, third, 1000)) << h.log();
    EXPECT_EQ(h.takeLog(), "");
    for (const BotRecord* bot : {&second, &third}) {
        ASSERT_NE(bot->link.peer, nullptr);
        EXPECT_EQ(bot->link.peer->address.host, htonl(INADDR_LOOPBACK)) << bot->name;
        EXPECT_EQ(bot->link.peer->address.port, kDefaultPort) << bot->name;
    }
    closeHost(h.run, second);
    closeHost(h.run, third);
}

}  // namespace
}  // namespace kel::test
