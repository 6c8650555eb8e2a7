// The live dashboard (--web) as its users meet it: the real kel_bot against
// the stand-in, its page in a headless Chromium (tests/drive_chromium.py)
// and its HTTP answers byte by byte.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/fixtures.h"
#include "tests/support.h"
#include "testserver/play.h"

namespace kel::test {
namespace {

// What a server sends as a chat line to see that it stays text on the page.
const std::string kHostileGreeting = "<b id=\"planted\">bold</b><img src=x onerror=\"document.title='owned'\">\x1b[31mred";

// The list is filled by push_back because unique_ptrs cannot be copied out of an initializer list.
std::vector<std::unique_ptr<testserver::Feature>> greeting(const std::string& text) {
    std::vector<std::unique_ptr<testserver::Feature>> features;
    features.push_back(std::make_unique<testserver::GreetingFeature>(text));
    return features;
}

// The page at `url` through headless Chromium, step by step (see the script).
RunResult drive(const std::string& url, const std::vector<std::string>& steps) {
    // The script is the first argument to python3, then the page's address, then the steps in the
    // order they are to run.
    std::vector<std::string> args = {KEL_SOURCE_DIR "/tests/drive_chromium.py", url};
    args.insert(args.end(), steps.begin(), steps.end());
    BotProcess browser(args, {0, 0}, "/usr/bin/python3");
    RunResult r;
    // The exit code is waited for before the output is read, so both texts are complete.
    r.exitCode = browser.wait(90000);
    r.out = browser.output();
    r.err = browser.errors();
    return r;
}

// The control travels in the query, with no request body. An empty token leaves the header out
// altogether, which is a different case from a header with a wrong value.
std::string post(uint16_t port, const std::string& query, const std::string& token) {
    return tcpExchange(port, "POST /control?" + query + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" +
                                 (token.empty() ? "" : "X-Kel-Token: " + token + "\r\n") + "\r\n");
}

// Without a line end, find gives npos and the whole response comes back, so a failed check shows
// what arrived.
std::string statusLine(const std::string& response) { return response.substr(0, response.find("\r\n")); }

// The blank line that ends the headers is four characters, which the + 4 skips. A response without
// one has no body here, not an error.
std::string body(const std::string& response) {
    const size_t at = response.find("\r\n\r\n");
    return at == std::string::npos ? "" : response.substr(at + 4);
}

// The token a loopback page carries for its controls.
std::string pageToken(uint16_t port) {
    // Reads the value between the quotes of the page's meta tag. A page without the tag gives an
    // empty string, which the test on another address uses to show that the token is not handed
    // out.
    const std::string page = tcpExchange(port, "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string before = "<meta name=\"kel-token\" content=\"";
    const size_t at = page.find(before);
    if (at == std::string::npos) return "";
    const size_t from = at + before.size();
    return page.substr(from, page.find('"', from) - from);
}

// Polls what the bot wrote to stderr every 20 ms. The text is looked for before the clock, so a
// line that is already there counts even with no time left.
bool waitForErrors(const BotProcess& bot, const std::string& text, int timeoutMs) {
    const uint64_t end = testserver::steadyMs() + static_cast<uint64_t>(timeoutMs);
    while (bot.errors().find(text) == std::string::npos) {
        if (testserver::steadyMs() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A file that cannot be opened gives an empty string, so the failure shows up in the searches made
// on the text.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string url(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

// A JavaScript expression, not a value: the steps put a comparison behind it and the page works it
// out afresh each time.
const std::string kPoints = "Number(document.getElementById('points').textContent)";

// kel_bot on a terminal (script(1) gives it one), as someone who watches it runs it.
std::vector<std::string> onATerminal(const std::vector<std::string>& args) {
    // exec replaces the shell with kel_bot, so script's direct child is the bot itself and childOf
    // finds the right process. Each argument is put in single quotes and must not contain one.
    std::string command = "exec '" KEL_BOT_BINARY "'";
    for (const std::string& a : args) command += " '" + a + "'";
    // -q leaves out script's own messages, -e passes on the command's exit code, -f flushes after
    // each write and -c names the command. The recording goes to /dev/null, since the test reads
    // the output directly.
    return {"-qefc", command, "/dev/null"};
}

// The process that script(1) started.
int childOf(int pid) {
    // The kernel lists the children of the process's main thread here, and the first is taken.
    // With no child or no such file the result is 0, which callers must check before they send a
    // signal.
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    int child = 0;
    in >> child;
    return child;
}

TEST(Dashboard, ThePageFollowsTheRunKeepsItsHistoryOnReloadAndEndsWithTheFiles) {
    LiveServer live({}, greeting(kHostileGreeting));
    TempFolder folder;
    const std::string report = folder.path + "/run.html";
    const uint16_t web = freeTcpPort();
    // The threshold is far above any round trip on loopback, so it is still holding when the page
    // is read.
    BotProcess bot(onATerminal({"--port", live.port(), "--count", "3", "--seconds", "8", "--report", report,
                                "--threshold", "rtt_p99<=5000ms", "--web", "127.0.0.1:" + std::to_string(web)}),
                   {0, 0}, "/usr/bin/script");
    // On a terminal stdout and stderr arrive as one stream and each newline becomes \r\n, so this
    // looks in the output, where the runs without a terminal look in errors().
    ASSERT_TRUE(bot.waitForOutput("kel_bot: live dashboard at " + url(web) + "\r\n", 10000)) << bot.output();
    // Steps run in order. An eval prints its result as JSON, while wait and reload print nothing,
    // so the seven evals give the seven lines compared below. The wait for 4 points has to come
    // before the reload: the check after it can then tell a kept history from a fresh start.
    const RunResult page = drive(url(web), {
        "wait:" + kPoints + " >= 2 && document.getElementById('in-world').textContent === '3'",
        // Its numbers change from one second to the next.
        "wait:(window.seen = window.seen || document.getElementById('elapsed').textContent) !== "
        "document.getElementById('elapsed').textContent",
        "eval:document.querySelectorAll('.chart canvas').length > 10",
        "eval:[...document.querySelectorAll('#thresholds li')].map(li => li.className + ' ' + li.textContent.split(' (')[0])",
        // The server's chat line is in the log as text: no element made of it, its escape shown, not acted on.
        "eval:document.getElementById('log').textContent.includes('chat: <b id=\"planted\">bold</b><img src=x "
        "onerror=\"document.title=\\'owned\\'\">\\\\x1b[31mred')",
        "eval:[document.querySelectorAll('#planted, #log *').length, document.title]",
        "wait:" + kPoints + " >= 4",
        "reload",
        "wait:" + kPoints + " > 0",
        // Its first message after the reload held every second so far.
        "eval:" + kPoints + " >= 4",
        "wait:!document.getElementById('over').hidden",
        "eval:[document.getElementById('link').textContent, "
        "[...document.querySelectorAll('#files a')].map(a => a.textContent + ' ' + a.getAttribute('href'))]",
        "eval:fetch('/file/0').then(r => r.text()).then(t => t.startsWith('<!DOCTYPE html>'))",
    });
    ASSERT_EQ(page.exitCode, 0) << page.err;
    EXPECT_EQ(page.out, "eval: true\n"
                        "eval: [\"holding rtt_p99<=5000ms\"]\n"
                        "eval: true\n"
                        "eval: [0, \"kel_bot: live\"]\n"
                        "eval: true\n"
                        "eval: [\"the run is over\", [\"" + report + " /file/0\"]]\n"
                        "eval: true\n");
    // With someone at the terminal the page stays up until Ctrl+C, which keeps the run's exit code.
    ASSERT_TRUE(bot.waitForOutput("kel_bot: the run is over; the dashboard stays at " + url(web) + " until Ctrl+C\r\n",
                                  10000));
    // The run has ended and its files are written, yet the page is still served.
    EXPECT_EQ(statusLine(tcpExchange(web, "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")), "HTTP/1.1 200 OK");
    // The check guards the kill that follows: a pid of 0 would send SIGINT to the test's own
    // process group.
    ASSERT_GT(childOf(bot.pid()), 0);
    // The signal goes to kel_bot and not to script, as Ctrl+C would reach the program in the
    // terminal. The exit code then comes back through script's -e.
    kill(childOf(bot.pid()), SIGINT);
    EXPECT_EQ(bot.wait(10000), 0) << bot.output();
}

TEST(Dashboard, AnUnattendedRunEndsByItselfOnceTheOpenPageHasItsEnd) {
    LiveServer live;
    const uint16_t web = freeTcpPort();
    BotProcess bot({"--port", live.port(), "--count", "2", "--seconds", "4", "--web", "127.0.0.1:" + std::to_string(web)});
    ASSERT_TRUE(waitForErrors(bot, "kel_bot: live dashboard at", 10000));
    // A stream that reads it all: the history, each second, and the end.
    const std::string stream = tcpExchange(web, "GET /events HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", 30000);
    // No interrupt is sent here: the process has to end by itself, and with the exit code of a
    // good run.
    EXPECT_EQ(bot.wait(20000), 0);
    EXPECT_EQ(statusLine(stream), "HTTP/1.1 200 OK");
    EXPECT_NE(stream.find("\r\nContent-Type: text/event-stream\r\n"), std::string::npos);
    // The stream holds the final message, so the bot did not quit before its open page had been
    // told.
    EXPECT_NE(stream.find("\"over\":true"), std::string::npos) << stream.substr(stream.size() - 300);
    // The line about staying up is for a run on a terminal; here the output goes to the test.
    EXPECT_EQ(bot.errors().find("until Ctrl+C"), std::string::npos);
}

TEST(Dashboard, TargetBotsFromThePageGrowsAndShrinksWhatTheStandInSees) {
    LiveServer live;
    TempFolder folder;
    const std::string figures = folder.path + "/figures.json", report = folder.path + "/run.html";
    const uint16_t web = freeTcpPort();
    BotProcess bot({"--port", live.port(), "--count", "5", "--seconds", "60", "--summary-json", figures, "--report",
                    report, "--web", "127.0.0.1:" + std::to_string(web)});
    // Five connected bots are the starting point; without this wait the later 8 could not be told
    // from a run still starting up.
    ASSERT_TRUE(live.server.waitFor([](const testserver::Server& s) { return s.totals().connected == 5; }, 15000));
    // requestSubmit goes through the form's submit handler as a click would. The closing ", 1"
    // gives the eval a plain value to print. The answer is filled in later, so a wait comes before
    // it is read.
    const RunResult page = drive(url(web), {
        "wait:!document.getElementById('controls').hidden",
        "eval:[document.getElementById('target-form').hidden, document.getElementById('rate-form').hidden, "
        "document.getElementById('token-row').hidden]",
        "eval:document.getElementById('target').value = 8, document.getElementById('target-form').requestSubmit(), 1",
        "wait:document.getElementById('answer').textContent !== ''",
        "eval:document.getElementById('answer').textContent",
    });
    ASSERT_EQ(page.exitCode, 0) << page.err;
    // A run with a fixed count offers the target form and hides the one for the arrival rate. The
    // token row is hidden too, since a loopback page carries the token itself.
    EXPECT_EQ(page.out, "eval: [false, true, true]\neval: 1\neval: \"asked: target 8 bots\"\n");
    // The count is the server's own, so it shows bots that really connected and not what the
    // dashboard says about them.
    EXPECT_TRUE(live.server.waitFor([](const testserver::Server& s) { return s.totals().connected == 8; }, 15000))
        << live.server.totals().connected;
    // The same control without a browser, with the token taken from the page, this time downwards
    // from 8 to 2.
    EXPECT_EQ(body(post(web, "action=target&value=2", pageToken(web))), "target 2 bots\n");
    EXPECT_TRUE(live.server.waitFor([](const testserver::Server& s) { return s.totals().connected == 2; }, 15000))
        << live.server.totals().connected;
    EXPECT_TRUE(bot.waitForOutput("[dashboard] target 2 bots at ", 10000));
    EXPECT_EQ(body(post(web, "action=stop", pageToken(web))), "stop\n");
    ASSERT_TRUE(bot.waitForOutput("kel_bot finished\n", 15000));
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
    // Each control is a timed event of the run, in the log and the figures.
    EXPECT_NE(bot.output().find("[dashboard] target 8 bots at "), std::string::npos) << bot.output();
    // Both files are read after the process has ended, so they are complete.
    const std::string json = readFile(figures), html = readFile(report);
    // The controls given by the browser and by plain requests must both be in the figures and the
    // report, each with the same wording.
    for (const char* text : {"dashboard: target 8 bots", "dashboard: target 2 bots", "dashboard: stop"}) {
        EXPECT_NE(json.find(text), std::string::npos) << text;
        EXPECT_NE(html.find(text), std::string::npos) << text;
    }
}

size_t timesIn(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Posts a control and waits until the run has taken it up: one more of its log lines.
void steer(BotProcess& bot, uint16_t web, const std::string& token, const std::string& query, const std::string& logged) {
    // The closing " at " ends the match where the logged text ends, so a longer line with the same
    // beginning is not counted.
    const std::string line = "[dashboard] " + logged + " at ";
    // The count is taken before the post, because the same control may be sent more than once in a
    // run, as the barrier below does; finding the line at all would prove nothing the second time.
    const size_t before = timesIn(bot.output(), line);
    // 202 means that the request was taken in, not that it was carried out, hence the wait for the
    // log line. A failed ASSERT returns from this helper alone, and the calling test goes on.
    ASSERT_EQ(statusLine(post(web, query, token)), "HTTP/1.1 202 Accepted") << query;
    const uint64_t end = testserver::steadyMs() + 10000;
    while (timesIn(bot.output(), line) == before) {
        ASSERT_LT(testserver::steadyMs(), end) << logged << "\n" << bot.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Counts arrivals rather than bots present, so it tells how many have started even when some have
// left since.
uint64_t hellos(const LiveServer& live) { return live.server.totals().hellos; }

TEST(Dashboard, EventsFromThePageJoinLeaveAndDropBots) {
    LiveServer live;
    const uint16_t web = freeTcpPort();
    BotProcess bot({"--port", live.port(), "--count", "6", "--seconds", "60", "--web", "127.0.0.1:" + std::to_string(web)});
    ASSERT_TRUE(live.server.waitFor([](const testserver::Server& s) { return s.totals().connected == 6; }, 15000));
    const std::string token = pageToken(web);
    steer(bot, web, token, "action=join&value=3", "join 3: 3 bots");
    EXPECT_TRUE(live.server.waitFor([](const testserver::Server& s) { return s.totals().connected == 9; }, 15000));
    // The last started leave first: the three that joined and two of the six.
    steer(bot, web, token, "action=leave&value=50", "leave 50%: 5 bots");
    // Half of 9 is 4.5, which the log gives as 5 leaving, so 4 stay.
    EXPECT_TRUE(live.server.waitFor([](const testserver::Server& s) { return s.totals().connected == 4; }, 15000));
    // Read once the count has settled at 4, so that the connects added from here on come from the
    // dropped links.
    const uint64_t connects = live.server.totals().connects;
    steer(bot, web, token, "action=drop_link&value=50", "drop_link 50%: 2 bots");
    // Half of 4 is 2, and each dropped bot connects once more, so the total must rise by exactly 2
    // before the count is checked to be 4 again.
    EXPECT_TRUE(live.server.waitFor([&](const testserver::Server& s) { return s.totals().connects == connects + 2; }, 15000));
    EXPECT_TRUE(live.server.waitFor([](const testserver::Server& s) { return s.totals().connected == 4; }, 15000));
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
}

TEST(Dashboard, ThePagePausesResumesAndSetsTheArrivals) {
    LiveServer live;
    const uint16_t web = freeTcpPort();
    BotProcess bot({"--port", live.port(), "--arrival-rate", "10", "--seconds", "60", "--web",
                    "127.0.0.1:" + std::to_string(web)});
    // Five hellos show that the arrivals are flowing before the test tries to stop them.
    ASSERT_TRUE(live.server.waitFor([](const testserver::Server& s) { return s.totals().hellos >= 5; }, 15000));
    const std::string token = pageToken(web);
    // A target, which this run refuses, is a second's barrier: after it the
    // bots started before have all said hello.
    const auto barrier = [&] {
        // The post is still answered with 202, because the refusal comes from the run when it
        // takes the control up, and it is read from the log.
        steer(bot, web, token, "action=target&value=50", "target refused: the run's bots arrive at a rate");
    };
    // Takes the control that stops the arrivals and the text the run logs for it, so pause and a
    // rate of 0 go through the same check.
    const auto arrivalsStopped = [&](const std::string& stop, const std::string& stopped) {
        steer(bot, web, token, stop, stopped);
        barrier();
        // Read after the barrier, so bots that were already on their way when the arrivals stopped
        // are part of the count and not mistaken for new ones.
        const uint64_t held = hellos(live);
        // A bot asked for by hand still starts while the arrivals are stopped, so exactly one more
        // hello is due.
        steer(bot, web, token, "action=join&value=1", "join 1: 1 bots");
        barrier();
        // The wait lets the joined bot arrive; the exact comparison after it then catches any bot
        // that came by itself.
        EXPECT_TRUE(live.server.waitFor([&](const testserver::Server& s) { return s.totals().hellos >= held + 1; }, 15000));
        // At 10 a second, two seconds would have brought some 20.
        EXPECT_EQ(hellos(live), held + 1) << stop;
    };
    arrivalsStopped("action=pause", "pause arrivals");
    // The count is taken before the resume, so the five hellos waited for must come from arrivals
    // that started again.
    const uint64_t resumed = hellos(live);
    steer(bot, web, token, "action=resume", "resume arrivals");
    EXPECT_TRUE(live.server.waitFor([&](const testserver::Server& s) { return s.totals().hellos >= resumed + 5; }, 15000));
    // The second way to stop them, run after the resume so that there are arrivals to stop.
    arrivalsStopped("action=rate&value=0", "arrival rate 0/s");
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
}

TEST(Dashboard, EachNetworkOfTheRunHasItsRoundTrip) {
    LiveServer live;
    const uint16_t web = freeTcpPort();
    BotProcess bot({"--port", live.port(), "--count", "4", "--seconds", "4", "--net-mix", "4g:50", "--web",
                    "127.0.0.1:" + std::to_string(web)});
    ASSERT_TRUE(waitForErrors(bot, "kel_bot: live dashboard at", 10000));
    const std::string stream = tcpExchange(web, "GET /events HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", 30000);
    EXPECT_EQ(bot.wait(20000), 0);
    std::vector<nlohmann::json> messages;
    // In an event stream the payload follows "data: ", which is six characters; other lines, such
    // as the blank ones between events, are skipped.
    for (const std::string& line : splitLines(body(stream))) {
        if (line.rfind("data: ", 0) == 0) messages.push_back(nlohmann::json::parse(line.substr(6)));
    }
    // At least three messages are needed, since the third is read below.
    ASSERT_GE(messages.size(), 3u) << stream;
    // The first message names the columns, and each point is an array in the same order, so index
    // 29 means the same in both. A column added before the last two moves these indexes, and the
    // count of 31 with them.
    const nlohmann::json& names = messages.front()["columns"]["names"];
    ASSERT_EQ(names.size(), 31u);
    EXPECT_EQ(names[29], "rtt p99 4g");
    EXPECT_EQ(names[30], "rtt p99 none");
    // A second well into the run: the shaped network's round trip is the longer.
    const nlohmann::json& point = messages[2]["points"].back();
    ASSERT_EQ(point.size(), 31u);
    // A column without a measurement need not hold a number, and get<double> would throw on null,
    // so the type is checked first.
    ASSERT_TRUE(point[29].is_number() && point[30].is_number()) << point;
    // The margin of 20 keeps chance differences between two equal networks from passing.
    EXPECT_GT(point[29].get<double>(), point[30].get<double>() + 20) << point;
}

TEST(Dashboard, ControlsNeedTheTokenAndAnswerExactly) {
    LiveServer live;
    const uint16_t web = freeTcpPort();
    BotProcess bot({"--port", live.port(), "--count", "1", "--seconds", "60", "--web", "127.0.0.1:" + std::to_string(web)});
    ASSERT_TRUE(waitForErrors(bot, "kel_bot: live dashboard at", 10000));
    const std::string token = pageToken(web);
    ASSERT_EQ(token.size(), 32u);
    // The query and token to send, and the status line and body that must come back.
    struct Case {
        std::string query, token, status, body;
    };
    // The token with one character added shows that the whole value is compared, not just its
    // beginning. The 400 cases carry the right token, so it is the query that fails them. The
    // accepted target comes last, so 2 is the number the run must settle at.
    const Case cases[] = {
        {"action=target&value=3", "", "HTTP/1.1 403 Forbidden", "a control needs the dashboard's token\n"},
        {"action=target&value=3", std::string(32, '0'), "HTTP/1.1 403 Forbidden", "a control needs the dashboard's token\n"},
        {"action=target&value=3", token + "0", "HTTP/1.1 403 Forbidden", "a control needs the dashboard's token\n"},
        {"action=target&value=-1", token, "HTTP/1.1 400 Bad Request", "a number from 0\n"},
        {"action=explode", token, "HTTP/1.1 400 Bad Request", "no such control\n"},
        {"action=drop_link&value=150", token, "HTTP/1.1 400 Bad Request", "a share from 0 to 100%\n"},
        {"action=pause", token, "HTTP/1.1 202 Accepted", "pause arrivals\n"},
        {"action=target&value=2", token, "HTTP/1.1 202 Accepted", "target 2 bots\n"},
    };
    for (const Case& c : cases) {
        const std::string response = post(web, c.query, c.token);
        EXPECT_EQ(statusLine(response), c.status) << c.query;
        EXPECT_EQ(body(response), c.body) << c.query;
    }
    // Two bots on the server show that the accepted target was carried out; the log check after it
    // shows that the refused target of 3 never reached the run.
    EXPECT_TRUE(live.server.waitFor([](const testserver::Server& s) { return s.totals().connected == 2; }, 15000));
    EXPECT_EQ(bot.output().find("[dashboard] target 3"), std::string::npos);
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
}

TEST(Dashboard, OnAnotherAddressThePageIsReadOnlyWithoutTheDrawnToken) {
    LiveServer live;
    const uint16_t web = freeTcpPort();
    BotProcess bot({"--port", live.port(), "--count", "1", "--seconds", "60", "--web", "0.0.0.0:" + std::to_string(web)});
    const std::string said = "kel_bot: the dashboard's controls need the token ";
    ASSERT_TRUE(waitForErrors(bot, said, 10000));
    ASSERT_TRUE(waitForErrors(bot, "\n", 10000));
    const std::string err = bot.errors();
    const size_t at = err.find(said) + said.size();
    // The token is whatever stands between the announcement and the end of that line.
    const std::string token = err.substr(at, err.find('\n', at) - at);
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(pageToken(web), "");  // the page does not carry it
    // Without the token the page's control is refused; typed into its field, taken.
    const std::string submit = "document.getElementById('target').value = 2, "
                               "document.getElementById('target-form').requestSubmit(), 1";
    // This passes on any text, so the steps empty the answer before the second submit; otherwise
    // the old refusal would satisfy it at once.
    const std::string answered = "wait:document.getElementById('answer').textContent !== ''";
    const std::string answer = "eval:document.getElementById('answer').textContent";
    const RunResult page = drive(url(web), {
        "wait:!document.getElementById('controls').hidden",
        "eval:document.getElementById('token-row').hidden",
        "eval:" + submit, answered, answer,
        "eval:document.getElementById('answer').textContent = '', document.getElementById('token').value = '" + token + "', 1",
        "eval:" + submit, answered, answer,
    });
    ASSERT_EQ(page.exitCode, 0) << page.err;
    // The token row is shown here. The first submit is refused, the second goes through after the
    // token has been typed in.
    EXPECT_EQ(page.out, "eval: false\n"
                        "eval: 1\n"
                        "eval: \"refused: a control needs the dashboard's token\"\n"
                        "eval: 1\n"
                        "eval: 1\n"
                        "eval: \"asked: target 2 bots\"\n");
    // The request comes over loopback and is refused all the same: what counts is the address the
    // dashboard was given, not where the client sits.
    EXPECT_EQ(statusLine(post(web, "action=target&value=2", "")), "HTTP/1.1 403 Forbidden");
    EXPECT_TRUE(live.server.waitFor([](const testserver::Server& s) { return s.totals().connected == 2; }, 15000));
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
}

TEST(Dashboard, RefusesWhatItDoesNotServeAndIdleClientsDoNotBlockIt) {
    LiveServer live;
    const uint16_t web = freeTcpPort();
    BotProcess bot({"--port", live.port(), "--count", "1", "--seconds", "60", "--web", "127.0.0.1:" + std::to_string(web)});
    ASSERT_TRUE(waitForErrors(bot, "kel_bot: live dashboard at", 10000));
    // localhost is accepted as a Host beside the numeric address. The policy is compared word for
    // word, so a source added to it has to be added here too.
    const std::string page = tcpExchange(web, "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n");
    EXPECT_NE(page.find("\r\nContent-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
                        "connect-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'none'; "
                        "frame-ancestors 'none'\r\n"),
              std::string::npos)
        << page;
    // Idle connections that never finish a request, up to the limit per address less one.
    std::vector<int> idle;
    // The limit for one address is 16, so 15 held connections leave room for one, and the requests
    // below go one after the other.
    for (int i = 0; i < 15; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(web);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // A request line without the blank line that would end the headers, so the server keeps
        // waiting for more. MSG_NOSIGNAL turns a closed connection into an error instead of a
        // SIGPIPE that would end the test.
        send(fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
        idle.push_back(fd);
    }
    struct Case {
        std::string request, status;
    };
    const Case cases[] = {
        {"GET /nothing HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET / HTTP/1.0\r\nHost: attacker.example:80\r\n\r\n", "HTTP/1.1 421 Misdirected Request"},
        {"GET / HTTP/1.0\r\nHost: 127.0.0.1.attacker.example\r\n\r\n", "HTTP/1.1 421 Misdirected Request"},
        {"GET / HTTP/1.0\r\n\r\n", "HTTP/1.1 421 Misdirected Request"},
        {"DELETE / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"POST /control?action=stop HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello",
         "HTTP/1.1 413 Content Too Large"},
        {"GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"GET /dygraph.js HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK"},
    };
    for (const Case& c : cases) EXPECT_EQ(statusLine(tcpExchange(web, c.request)), c.status) << c.request.substr(0, 60);
    // The idle connections stay open until all the cases have been answered; closed any earlier,
    // they would prove nothing.
    for (int fd : idle) close(fd);
    // The request with a body asked for a stop, so its refusal must also mean that the run never
    // saw it.
    EXPECT_EQ(bot.output().find("[dashboard] stop"), std::string::npos);
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
}

TEST(Dashboard, AnAddressItCannotServeOnStopsTheRunBeforeItStarts) {
    // Holds its port for the whole test, so the last case finds the address in use.
    const TakenTcpPort taken;
    const std::string& inUse = taken.address();
    // Each case pairs the arguments with the complete error text. The token ending in '<' has 17
    // characters, long enough, so its refusal is about the character and not the length.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--web", "127.0.0.1"}, "kel_bot: --web needs HOST:PORT, got \"127.0.0.1\"\n"},
        {{"--web", "example.com:80"}, "kel_bot: --web needs an IPv4 address or localhost before the colon, got \"example.com:80\"\n"},
        {{"--web", "127.0.0.1:99999"}, "kel_bot: --web needs a port from 0 to 65535 after the colon, got \"127.0.0.1:99999\"\n"},
        {{"--web-token", "short"}, "kel_bot: --web-token needs a token of 16 characters or more, got \"short\"\n"},
        {{"--web-token", "0123456789abcdef<"}, "kel_bot: --web-token needs letters, digits and - _ . ~ only, got \"0123456789abcdef<\"\n"},
        {{"--web", inUse}, "kel_bot: --web needs an address it can listen on: " + inUse + " (Address already in use)\n"},
    };
    for (const auto& [args, error] : cases) {
        // Nothing listens on this UDP port, and nothing has to: the arguments are refused before a
        // bot starts.
        std::vector<std::string> line = {"--port", std::to_string(freeUdpPort())};
        line.insert(line.end(), args.begin(), args.end());
        const RunResult r = runBot(line);
        // Exit code 2 with nothing on stdout, and stderr compared in full, so any further line,
        // such as one from a run that had begun, fails the case.
        EXPECT_EQ(r.exitCode, 2) << args.back();
        EXPECT_EQ(r.err, error);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace kel::test
