// The pieces of the live dashboard: its controls and address as the command
// line and the page give them, and a second of the run as the page plots it.
#include <gtest/gtest.h>

#include "stats/dashboard_feed.h"
#include "stats/web_dashboard.h"

namespace kel {
namespace {

TEST(DashboardControl, ParsesWhatThePagePostsAndRefusesTheRest) {
    struct Case {
        const char* action;
        const char* value;
        std::string text;  // the control as the log shows it, or the error
    };
    const Case cases[] = {
        {"target", "80", "target 80 bots"},
        {"target", "0", "target 0 bots"},
        {"target", "2.5", "a whole number of bots up to 1000000"},
        {"target", "1000001", "a whole number of bots up to 1000000"},
        {"target", "", "a number from 0"},
        {"target", "-3", "a number from 0"},
        {"target", "8x", "a number from 0"},
        {"target", "nan", "a number from 0"},
        {"rate", "2.5", "arrival rate 2.5/s"},
        {"rate", "1e7", "at most 1000000 a second"},
        {"drop_link", "25", "drop_link 25%"},
        {"drop_link", "100.5", "a share from 0 to 100%"},
        {"leave", "50", "leave 50%"},
        {"join", "4", "join 4"},
        {"join", "0", "at least 1 bot"},
        {"pause", "", "pause arrivals"},
        {"resume", "whatever", "resume arrivals"},
        {"stop", "", "stop"},
        {"Stop", "", "no such control"},
        {"", "", "no such control"},
    };
    for (const Case& c : cases) {
        std::string why;
        const std::optional<DashboardControl> control = parseDashboardControl(c.action, c.value, why);
        EXPECT_EQ(control ? dashboardControlText(*control) : why, c.text) << c.action << " " << c.value;
    }
    std::string why;
    EXPECT_DOUBLE_EQ(parseDashboardControl("drop_link", "25", why)->value, 0.25);
}

TEST(DashboardAddress, TakesAnIpv4AddressAndAPort) {
    struct Case {
        std::string text;
        bool valid;
        uint32_t ipv4;
        uint16_t port;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1:8089", true, 0x7F000001, 8089, true},
        {"localhost:80", true, 0x7F000001, 80, true},
        {"127.1.2.3:0", true, 0x7F010203, 0, true},
        {"0.0.0.0:8089", true, 0, 8089, false},
        {"192.168.1.20:65535", true, 0xC0A80114, 65535, false},
        {"127.0.0.1", false, 0, 0, false},
        {"127.0.0.1:", false, 0, 0, false},
        {"127.0.0.1:65536", false, 0, 0, false},
        {"127.0.0.1:80a", false, 0, 0, false},
        {"example.com:80", false, 0, 0, false},
        {"[::1]:80", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        std::string why;
        const std::optional<DashboardAddress> a = parseDashboardAddress(c.text, why);
        ASSERT_EQ(a.has_value(), c.valid) << c.text;
        if (!a) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(a->ipv4, c.ipv4) << c.text;
        EXPECT_EQ(a->port, c.port) << c.text;
        EXPECT_EQ(a->loopback(), c.loopback) << c.text;
    }
}

TEST(DashboardFeed, APointHasOneValueForEveryColumnAndCountsTheSecond) {
    TimelinePoint before;
    before.ms = 1000;
    before.playerStates = 100;
    before.timeouts = 2;
    before.linkDrops = 1;
    TimelinePoint p;
    p.ms = 3000;  // two seconds later: a late pass
    p.byPhase = {1, 0, 0, 7, 2, 0};
    p.playerStates = 300;
    p.allAnswers = {4, 10, 40};
    p.answers[2] = {4, 10, 40};
    p.rttP50Ms = 3;
    p.rttP99Ms = 9;
    p.stalled = 2;
    p.timeouts = 5;
    p.linkDrops = 1;
    p.connectFailures = 1;
    p.serverSampled = true;
    p.serverCpuBasisPoints = 12345;
    p.serverRssBytes = 50000000;
    EXPECT_EQ(dashboardPoint(p, &before, {250, 7, {}}),
              "[3.0,1,0,0,7,2,0,100.0,10,40,null,null,40,null,null,null,null,3,9,2.5,2,1,0,0,0,3,123.45,50.0,7]");
    // Each network's round trip follows, in the order of the columns.
    EXPECT_EQ(dashboardPoint(p, &before, {250, 7, {12, std::nullopt}}),
              "[3.0,1,0,0,7,2,0,100.0,10,40,null,null,40,null,null,null,null,3,9,2.5,2,1,0,0,0,3,123.45,50.0,7,12,null]");
    // The first point counts from the start; nothing measured shows as null.
    TimelinePoint first;
    first.ms = 1000;
    first.playerStates = 50;
    first.timeouts = 1;
    EXPECT_EQ(dashboardPoint(first, nullptr, {}),
              "[1.0,0,0,0,0,0,0,50.0,null,null,null,null,null,null,null,null,null,null,null,null,0,0,0,0,0,1,null,null,null]");
}

TEST(DashboardFeed, EveryChartNamesColumnsThatThePointsHave) {
    const std::string columns = dashboardColumns();
    // 29 names: the time and the 28 values of a point above.
    EXPECT_NE(columns.find("\"names\":[\"s\",\"connecting\""), std::string::npos) << columns;
    EXPECT_NE(columns.find("\"socket drops\"]"), std::string::npos) << columns;
    EXPECT_NE(columns.find("{\"series\":[26],\"title\":\"Server CPU (--server-pid)\",\"unit\":\"% of a core\"}"),
              std::string::npos)
        << columns;
    const std::string withNetworks = dashboardColumns({"4g", "none"});
    EXPECT_NE(withNetworks.find("\"socket drops\",\"rtt p99 4g\",\"rtt p99 none\"]"), std::string::npos) << withNetworks;
    EXPECT_NE(withNetworks.find("{\"series\":[29,30],\"title\":\"Round trip p99 by network\",\"unit\":\"ms\"}"),
              std::string::npos)
        << withNetworks;
    EXPECT_EQ(columns.find("by network"), std::string::npos);
}

TEST(DashboardFeed, TheStateKeepsServerTextAsDataAndSurvivesBadBytes) {
    DashboardState s;
    s.title = "run";
    s.log = {"[Bot1] chat: </script><b>\"x\"</b> \xff\xfe"};
    const std::string json = dashboardState(s);
    EXPECT_NE(json.find("\"log\":[\"[Bot1] chat: </script><b>\\\"x\\\"</b> \xEF\xBF\xBD\xEF\xBF\xBD\"]"), std::string::npos)
        << json;
}

}  // namespace
}  // namespace kel
