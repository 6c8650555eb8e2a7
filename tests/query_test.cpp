/*
 * Runs kel::runQuery over real UDP sockets on the loopback address and checks the exact bytes it
 * sends, the text it prints and the time it takes. One kind of peer replays scripted datagrams,
 * the other is an ENet host whose intercept hands datagrams to a QueryResponder. Both answer from
 * a thread of their own while the test thread waits inside runQuery. A request is 32 bytes long
 * and carries a token, zero at first; a KELC answer gives a token to repeat in the next request,
 * and a KELR answer gives the information text and ends the query.
 */
#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "query/query.h"
#include "testserver/query_responder.h"

namespace {

using namespace std::string_literals;

// Lowest byte first whatever the machine's own order: 0xA1B2C3D4 becomes D4 C3 B2 A1.
std::string le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return s;
}

// Written out byte by byte here, independent of the code under test.
std::string expectedRequest(uint32_t token) { return "KELQ\x01"s + le32(token) + std::string(23, '\0'); }

// Inverse of le32 for bytes 4 to 7, behind the four-letter tag. The answer must hold at least 8
// bytes, as the indexing checks nothing.
uint32_t tokenOf(const std::string& answer) {
    uint32_t v = 0;
    // Goes from the highest byte down. The cast to uint8_t matters where char is signed: a byte
    // such as 0xD4 would otherwise be sign-extended and overwrite the higher bytes.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(answer[4 + i]);
    return v;
}

std::string challenge(uint32_t token) { return "KELC" + le32(token); }
// The four bytes after the tag are zero even when the script handed out a token before, so these
// cases also require that runQuery doesn't insist on its token coming back here.
std::string info(const std::string& text) { return "KELR" + le32(0) + text; }

// A UDP socket on 127.0.0.1 with a port picked by the system.
class UdpSocket {
public:
    UdpSocket() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
        // The zeroed port asks the system for a free one, which port() reads back later.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // 20 ms, given in microseconds. The short timeout lets ScriptedServer::serve look at its
        // stop flag regularly, and receiveWithin counts in the same step.
        timeval timeout{0, 20'000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~UdpSocket() { close(fd_); }
    // A copy would close the same descriptor a second time.
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    uint16_t port() const {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }
    void sendTo(const sockaddr_in& to, const std::string& bytes) const {
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    void sendTo(uint16_t port, const std::string& bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        sendTo(to, bytes);
    }
    // One datagram, or false after the receive timeout.
    bool receive(std::string& bytes, sockaddr_in& from) const {
        // Larger than any UDP payload over IPv4, so no datagram is cut short and lengths can be
        // compared exactly.
        std::vector<char> buffer(65536);
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        // A timeout and any other error look the same to the caller. A datagram of length zero is
        // not an error and returns true with no bytes.
        if (n < 0) return false;
        bytes.assign(buffer.data(), static_cast<size_t>(n));
        return true;
    }
    // Each failed receive counts as 20 ms, the socket's own timeout, so 2000 allows up to 100
    // tries. The sender's address is dropped.
    bool receiveWithin(std::string& bytes, int timeoutMs) const {
        sockaddr_in from{};
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            if (receive(bytes, from)) return true;
        }
        return false;
    }

private:
    int fd_;
};

// delayMs is slept just before this reply goes out, so the delays within one list add up.
// fromOtherSocket sends from a second port, which makes the reply come from an address the client
// never asked.
struct Reply {
    std::string bytes;
    uint32_t delayMs = 0;
    bool fromOtherSocket = false;
};

// arrivalMs is taken when the server thread has read the request, so it can lag slightly behind
// the moment of sending.
struct Request {
    std::string bytes;
    uint64_t arrivalMs = 0;
};

// Plays a server: records every request and answers the n-th one with the n-th
// list of replies; requests past the end of the script get silence.
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<std::vector<Reply>> script)
        : script_(std::move(script)), thread_([this] { serve(); }) {}
    // The thread must be joined here, before the sockets and the mutex it uses are destroyed. The
    // wait lasts up to one receive timeout plus the delays of a reply list still being sent.
    ~ScriptedServer() {
        stop_ = true;
        thread_.join();
    }
    uint16_t port() const { return socket_.port(); }
    // Returns a copy made under the lock, so the caller can go through it while the thread still
    // records.
    std::vector<Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stop_) {
            std::string bytes;
            sockaddr_in from{};
            if (!socket_.receive(bytes, from)) continue;
            size_t index = 0;
            {
                // The request is recorded before any reply is sent, so a client that has its
                // answer can count on requests() holding the request. The lock ends before the
                // sleeps below and doesn't hold up requests().
                std::lock_guard lock(mutex_);
                index = requests_.size();
                requests_.push_back({bytes, kel::nowMs()});
            }
            // Goes on rather than stopping, so that surplus requests are still recorded and a test
            // can notice them.
            if (index >= script_.size()) continue;
            for (const Reply& reply : script_[index]) {
                if (reply.delayMs > 0) kel::sleepMs(reply.delayMs);
                (reply.fromOtherSocket ? other_ : socket_).sendTo(from, reply.bytes);
            }
        }
    }

    const std::vector<std::vector<Reply>> script_;
    UdpSocket socket_;
    UdpSocket other_;
    std::mutex mutex_;
    std::vector<Request> requests_;
    std::atomic<bool> stop_{false};
    // Declared last on purpose: members are initialised in order of declaration, and serve()
    // starts at once and uses all of those above.
    std::thread thread_;
};

struct QueryRun {
    int exitCode = -1;
    std::string out;
    uint64_t elapsedMs = 0;
};

// The elapsed time spans the whole call, including name lookup and waits, which makes it an upper
// bound for the printed ping.
QueryRun runCaptured(const std::string& host, uint16_t port) {
    QueryRun run;
    kel::StringLog log;
    const uint64_t start = kel::nowMs();
    run.exitCode = kel::runQuery(log, host, port);
    run.elapsedMs = kel::nowMs() - start;
    run.out = log.text;
    return run;
}

// Splits "ping N ms\n<text>\n" into N and the text; false for any other output.
bool parseAnswer(const std::string& out, uint64_t& pingMs, std::string& text) {
    // Position 5 lies just behind "ping ". For "ping 12 ms\nabc\n", 15 characters long, digits is
    // 7, the text starts at 11 and has 15 - 7 - 5 = 3 characters.
    const size_t digits = out.find_first_not_of("0123456789", 5);
    if (out.rfind("ping ", 0) != 0 || digits == 5 || digits == std::string::npos) return false;
    // The minimum of digits + 5 covers " ms\n" and the closing newline. It keeps one newline from
    // serving as both, which would make the length computed below wrap around.
    if (out.size() < digits + 5 || out.compare(digits, 4, " ms\n") != 0 || out.back() != '\n') return false;
    pingMs = std::stoull(out.substr(5, digits - 5));
    text = out.substr(digits + 4, out.size() - digits - 5);
    return true;
}

class QueryTest : public ::testing::Test {
protected:
    // enet_initialize is a no-op after the first call on Unix and counted by
    // WSAStartup on Windows, so pairing it per suite is harmless.
    static void SetUpTestSuite() { ASSERT_EQ(enet_initialize(), 0); }
    static void TearDownTestSuite() { enet_deinitialize(); }
};

// The outer list of the script has one entry per request, the inner one the replies to it. The
// length of tokens also fixes how many requests runQuery may send.
struct AnswerCase {
    const char* name;
    std::vector<std::vector<Reply>> script;
    std::vector<uint32_t> tokens;  // expected token of each request sent
    std::string text;              // the printed information text
    uint64_t maxPingMs;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name on failure instead
// of the raw bytes of the struct.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// 16376 characters, which with the 8 bytes in front make a datagram of exactly 16384 bytes; one
// more character and it has to be ignored. It must stand above the table, because variables of one
// file are initialised in order.
const std::string kBigText(16384 - 8, 'b');

// In OversizedInfoIgnored both first replies answer request 0: the information of 16385 bytes is
// dropped, then challenge 9 brings the second request. "KELR123" is 7 bytes, one short of tag and
// token. The s suffix on "abc\0def" keeps the bytes after the zero, which a plain literal would
// lose before they were sent.
const AnswerCase kAnswerCases[] = {
    {"InfoAtOnce", {{{info(R"({"name":"Kel","players":2})")}}}, {0}, R"({"name":"Kel","players":2})", 1000},
    {"ChallengeThenInfo", {{{challenge(0xA1B2C3D4)}}, {{info("{}")}}}, {0, 0xA1B2C3D4}, "{}", 1000},
    // Had the ping counted from the first request, it would include the delay.
    {"PingFromAnsweredRequest", {{{challenge(7), 600}}, {{info("x")}}}, {0, 7}, "x", 400},
    {"EmptyInfo", {{{info("")}}}, {0}, "", 1000},
    {"TextStopsAtZeroByte", {{{info("abc\0def"s)}}}, {0}, "abc", 1000},
    {"InfoFillingTheBuffer", {{{info(kBigText)}}}, {0}, kBigText, 1000},
    {"OversizedInfoIgnored", {{{info(kBigText + "!")}, {challenge(9)}}, {{info("fits")}}}, {0, 9}, "fits", 1000},
    {"OtherSenderIgnored", {{{info("spoofed"), 0, true}, {challenge(5), 0, true}, {info("real")}}}, {0}, "real", 1000},
    {"ShortAndUnknownIgnored", {{{"KELR123"}, {"KELX" + le32(0) + "junk"}, {info("ok")}}}, {0}, "ok", 1000},
};

class QueryAnswerTest : public QueryTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(QueryAnswerTest, PrintsPingAndText) {
    const AnswerCase& c = GetParam();
    ScriptedServer server(c.script);
    const QueryRun run = runCaptured("127.0.0.1", server.port());

    EXPECT_EQ(run.exitCode, 0);
    uint64_t pingMs = 0;
    std::string text;
    ASSERT_TRUE(parseAnswer(run.out, pingMs, text)) << run.out.substr(0, 200);
    EXPECT_EQ(text, c.text);
    EXPECT_LE(pingMs, c.maxPingMs);
    // Holds on a slow machine too: the ping measures only a part of the run.
    EXPECT_LE(pingMs, run.elapsedMs);

    const auto requests = server.requests();
    // Has to be an ASSERT, since the loop below indexes tokens by the number of requests.
    ASSERT_EQ(requests.size(), c.tokens.size());
    for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].bytes, expectedRequest(c.tokens[i])) << i;
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Scripts, QueryAnswerTest, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(QueryTest, ChallengeToSecondRequestEndsWithoutThird) {
    // Four different bytes per token, so a wrong byte order shows in the second request.
    ScriptedServer server({{{challenge(0x01020304)}}, {{challenge(0x0A0B0C0D)}}});
    const QueryRun run = runCaptured("127.0.0.1", server.port());

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "no answer from 127.0.0.1:" + std::to_string(server.port()) + "\n");
    // The second challenge ends the query at once rather than after a wait.
    EXPECT_LT(run.elapsedMs, 1500u);
    kel::sleepMs(100);  // a stray third request would have arrived by now
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].bytes, expectedRequest(0));
    EXPECT_EQ(requests[1].bytes, expectedRequest(0x01020304));
}

// With no script every request goes unanswered. The second one still carries token 0, because no
// challenge supplied another.
TEST_F(QueryTest, SilenceGivesTwoRequestsTwoSecondsApart) {
    ScriptedServer server({});
    const QueryRun run = runCaptured("127.0.0.1", server.port());

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "no answer from 127.0.0.1:" + std::to_string(server.port()) + "\n");
    // Two waits of two seconds come to about 4000 ms; the bounds leave 200 ms below for coarse
    // timing and more above for a busy machine.
    EXPECT_GE(run.elapsedMs, 3800u);
    EXPECT_LE(run.elapsedMs, 6000u);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].bytes, expectedRequest(0));
    EXPECT_EQ(requests[1].bytes, expectedRequest(0));
    const uint64_t gapMs = requests[1].arrivalMs - requests[0].arrivalMs;
    EXPECT_GE(gapMs, 1800u);
    EXPECT_LE(gapMs, 3500u);
}

TEST_F(QueryTest, UnresolvableHostSendsNothing) {
    for (const std::string host : {"no-such-host.invalid", ""}) {
        // The server is there only to notice a request that falls back to the loopback address.
        ScriptedServer server({});
        const QueryRun run = runCaptured(host, server.port());
        EXPECT_EQ(run.exitCode, 1) << host;
        EXPECT_EQ(run.out, "cannot resolve " + host + "\n");
        // Less than a single two-second wait, so the failure must come from the lookup and not
        // from silence.
        EXPECT_LT(run.elapsedMs, 1500u) << host;
        EXPECT_TRUE(server.requests().empty()) << host;
    }
}

// The responder behind a real ENet host, reached through the host's intercept.
class ResponderHost {
public:
    ResponderHost(kel::testserver::QueryResponder::Config config, std::string infoJson)
        : responder_(config), infoJson_(std::move(infoJson)) {
        // Port zero again: ENet stores the port the system chose in the host's address, where
        // port() finds it.
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        host_ = enet_host_create(&address, 4, 1, 0, 0);
        if (!host_) return;
        // Must be set before the thread starts, as the intercept gets no pointer of ours and finds
        // the object through this static. For the same reason only one ResponderHost may exist at
        // a time.
        current_ = this;
        host_->intercept = &ResponderHost::intercept;
        // The intercept runs inside enet_host_service, hence on this thread. The 10 ms wait bounds
        // how long the destructor's join takes.
        thread_ = std::thread([this] {
            ENetEvent event;
            while (!stop_) enet_host_service(host_, &event, 10);
        });
    }
    ~ResponderHost() {
        stop_ = true;
        // The thread uses the host, so it ends before the host is destroyed. It was never started
        // if the host couldn't be created.
        if (thread_.joinable()) thread_.join();
        if (host_) enet_host_destroy(host_);
        current_ = nullptr;
    }
    bool ok() const { return host_ != nullptr; }
    uint16_t port() const { return host_->address.port; }
    int consumed() const { return consumed_; }

private:
    // Returning 1 tells ENet that the datagram is dealt with; 0 lets ENet read it as a packet of
    // its own protocol.
    static int ENET_CALLBACK intercept(ENetHost* host, ENetEvent*) {
        ResponderHost& self = *current_;
        if (!self.responder_.handle(host->socket, host->receivedAddress, host->receivedData, host->receivedDataLength,
                                    self.infoJson_))
            return 0;
        ++self.consumed_;
        return 1;
    }

    static inline ResponderHost* current_ = nullptr;
    kel::testserver::QueryResponder responder_;
    const std::string infoJson_;
    ENetHost* host_ = nullptr;
    std::atomic<int> consumed_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(QueryTest, ResponderAnswersRunQueryThroughEnetHost) {
    const std::string json = R"({"name":"Stand-in","players":0,"slots":8,"coop":true,"version":"1"})";
    // With true the first request earns only a challenge and the information follows the repeated
    // token; with false the first request is enough.
    for (const bool challengeFirst : {true, false}) {
        ResponderHost server({challengeFirst}, json);
        ASSERT_TRUE(server.ok());
        const QueryRun run = runCaptured("127.0.0.1", server.port());
        EXPECT_EQ(run.exitCode, 0) << challengeFirst;
        uint64_t pingMs = 0;
        std::string text;
        ASSERT_TRUE(parseAnswer(run.out, pingMs, text)) << run.out;
        EXPECT_EQ(text, json);
        EXPECT_EQ(server.consumed(), challengeFirst ? 2 : 1);
    }
}

TEST_F(QueryTest, ResponderBindsTokenToSender) {
    ResponderHost server({true}, "{}");
    ASSERT_TRUE(server.ok());
    // Both sockets have the same IP address and differ only in their port, so a token tied to the
    // address alone would fail this test.
    UdpSocket alice, mallory;
    std::string answer;

    alice.sendTo(server.port(), expectedRequest(0));
    ASSERT_TRUE(alice.receiveWithin(answer, 2000));
    ASSERT_EQ(answer.size(), 8u);
    ASSERT_EQ(answer.substr(0, 4), "KELC");
    const uint32_t token = tokenOf(answer);
    // Zero is what a client sends before it has a token, so it can't serve as one.
    EXPECT_NE(token, 0u);

    // Neither another sender with alice's token nor alice with a wrong token gets the information.
    mallory.sendTo(server.port(), expectedRequest(token));
    ASSERT_TRUE(mallory.receiveWithin(answer, 2000));
    EXPECT_EQ(answer.substr(0, 4), "KELC");
    alice.sendTo(server.port(), expectedRequest(token + 1));
    ASSERT_TRUE(alice.receiveWithin(answer, 2000));
    ASSERT_EQ(answer.substr(0, 4), "KELC");
    // The newest token is used below, so the test doesn't depend on the first one still being
    // accepted.
    const uint32_t fresh = tokenOf(answer);

    alice.sendTo(server.port(), expectedRequest(fresh));
    ASSERT_TRUE(alice.receiveWithin(answer, 2000));
    EXPECT_EQ(answer, "KELR" + le32(fresh) + "{}");
}

TEST(QueryResponderTest, LeavesOtherDatagramsToEnet) {
    kel::testserver::QueryResponder responder({false});
    std::string wrongByte = expectedRequest(0);
    // Byte 4 follows the KELQ tag and is 1 in a proper request.
    wrongByte[4] = 2;
    // One byte too short, one too long, and a wrong tag or a wrong fifth byte at the right length
    // of 32.
    const std::string cases[] = {expectedRequest(0).substr(0, 31), expectedRequest(0) + "x", "KELX" + expectedRequest(0).substr(4),
                                 wrongByte, ""};
    const ENetAddress from{};
    for (const std::string& bytes : cases) {
        // A consumed datagram would be answered through the socket; none may be.
        EXPECT_FALSE(responder.handle(ENET_SOCKET_NULL, from, reinterpret_cast<const uint8_t*>(bytes.data()),
                                      bytes.size(), "{}"))
            << bytes.size();
    }
}

}  // namespace
