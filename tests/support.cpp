#include "tests/support.h"

#include "tests/udp_sockets.h"
#include "testserver/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace kel::test {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A new empty file of our own, named with the tag at its end.
std::string tempPath(const std::string& tag) {
    std::string path = "/tmp/kel_test_XXXXXX" + tag;
    const int fd = mkstemps(path.data(), static_cast<int>(tag.size()));
    if (fd >= 0) close(fd);
    return path;
}

// Whether a socket of that type can be bound to the port on 127.0.0.1 now;
// port 0 asks the kernel for one. The port bound, or 0.
uint16_t bindsTo(int socketType, uint16_t port) {
    const int fd = socket(AF_INET, socketType, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t len = sizeof addr;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    close(fd);
    return bound ? ntohs(addr.sin_port) : 0;
}

// A port on 127.0.0.1 that is free at the moment of asking, drawn below the
// kernel's ephemeral range: every bot's socket takes its port from that range,
// so a port found there could go to a bot of another test before this test's
// server binds it. Below the programs' own defaults (28970 and up) too.
uint16_t freePort(int socketType) {
    int lowestEphemeral = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> lowestEphemeral;
    constexpr int kLowest = 10000;
    const int highest = std::min(lowestEphemeral, 28000) - 1;
    if (highest > kLowest + 1000) {
        static std::mt19937 draw(std::random_device{}());
        std::uniform_int_distribution<int> ports(kLowest, highest);
        for (int i = 0; i < 100; ++i) {
            if (const uint16_t port = bindsTo(socketType, static_cast<uint16_t>(ports(draw)))) return port;
        }
    }
    return bindsTo(socketType, 0);
}

}  // namespace

namespace {

// KEL_TEST_IO=batch|plain runs every bot of a live test that way (the batch
// variant of the live tests, tests/CMakeLists.txt): --io goes first, so that
// what a test asserts about its own arguments stays as it is.
std::vector<std::string> withTestIo(const std::vector<std::string>& args, const std::string& binary) {
    const char* io = std::getenv("KEL_TEST_IO");
    const auto has = [&](const char* a) { return std::find(args.begin(), args.end(), a) != args.end(); };
    if (!io || binary != KEL_BOT_BINARY || !has("--port") || has("--io") || has("--query")) return args;
    std::vector<std::string> out = {"--io", io};
    out.insert(out.end(), args.begin(), args.end());
    return out;
}

}  // namespace

BotProcess::BotProcess(const std::vector<std::string>& args, std::pair<uint64_t, uint64_t> fileLimit,
                       const std::string& binary) : outPath_(tempPath(".out")), errPath_(tempPath(".err")) {
    std::vector<char*> argv;
    std::string program = binary;
    argv.push_back(program.data());
    std::vector<std::string> copy = withTestIo(args, binary);
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (fileLimit.second != 0) {
            const rlimit lim{static_cast<rlim_t>(fileLimit.first), static_cast<rlim_t>(fileLimit.second)};
            setrlimit(RLIMIT_NOFILE, &lim);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
}

BotProcess::~BotProcess() {
    if (pid_ > 0) wait(0);
    unlink(outPath_.c_str());
    unlink(errPath_.c_str());
}

void BotProcess::interrupt(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

int BotProcess::wait(int timeoutMs) {
    if (pid_ <= 0) return exitCode_;
    const uint64_t end = testserver::steadyMs() + static_cast<uint64_t>(timeoutMs);
    int status = 0;
    for (;;) {
        rusage usage{};
        const pid_t r = wait4(pid_, &status, WNOHANG, &usage);
        if (r == pid_) peakRssKb_ = static_cast<uint64_t>(usage.ru_maxrss);
        if (r == pid_) break;
        if (testserver::steadyMs() >= end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            exitCode_ = -1;
            return exitCode_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitCode_;
}

bool BotProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid_, &status, WNOHANG, &usage) != pid_) return true;
    peakRssKb_ = static_cast<uint64_t>(usage.ru_maxrss);
    pid_ = -1;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

uint64_t BotProcess::rssKb() const {
    if (pid_ <= 0) return 0;
    const std::string status = readFile("/proc/" + std::to_string(pid_) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 6, nullptr, 10);
}

std::string BotProcess::output() const { return readFile(outPath_); }
std::string BotProcess::errors() const { return readFile(errPath_); }

bool BotProcess::waitForOutput(const std::string& text, int timeoutMs) const {
    const uint64_t end = testserver::steadyMs() + static_cast<uint64_t>(timeoutMs);
    while (testserver::steadyMs() < end) {
        if (output().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return output().find(text) != std::string::npos;
}

void measureProgramsMemory() { setenv("ASAN_OPTIONS", "quarantine_size_mb=8", 0); }

RunResult runBot(const std::vector<std::string>& args, int timeoutMs, std::pair<uint64_t, uint64_t> fileLimit) {
    const uint64_t start = testserver::steadyMs();
    BotProcess p(args, fileLimit);
    RunResult r;
    r.exitCode = p.wait(timeoutMs);
    r.elapsedMs = testserver::steadyMs() - start;
    r.out = p.output();
    r.peakRssKb = p.peakRssKb();
    r.err = p.errors();
    return r;
}

RunResult checkHtmlReport(const std::string& path) { return runTestScript("check_html_report.py", path); }

RunResult runTestScript(const std::string& script, const std::string& path) {
    BotProcess checker({KEL_SOURCE_DIR "/tests/" + script, path}, {0, 0}, "/usr/bin/python3");
    RunResult r;
    r.exitCode = checker.wait(30000);
    r.out = checker.output();
    r.err = checker.errors();
    return r;
}

std::string printedBy(void (*print)(FILE*)) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    if (out == nullptr) return "";
    print(out);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

std::string tcpExchange(uint16_t port, const std::string& text, int timeoutMs, const std::string& until) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = loopback(port);
    std::string received;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
        send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
        const uint64_t end = testserver::steadyMs() + static_cast<uint64_t>(timeoutMs);
        for (uint64_t now; (until.empty() || received.find(until) == std::string::npos) && (now = testserver::steadyMs()) < end;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(end - now)) <= 0) continue;
            char buffer[65536];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            received.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    return received;
}

uint16_t freeUdpPort() { return freePort(SOCK_DGRAM); }
uint16_t freeTcpPort() { return freePort(SOCK_STREAM); }

TakenTcpPort::TakenTcpPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        ADD_FAILURE() << "no TCP port to hold on 127.0.0.1";
    }
    address_ = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

TakenTcpPort::~TakenTcpPort() { close(fd_); }

TempFile::TempFile(const std::string& content) : path_(tempPath(".bin")) {
    std::ofstream(path_, std::ios::binary) << content;
}

TempFile::~TempFile() { unlink(path_.c_str()); }

TempFolder::TempFolder() {
    char name[] = "/tmp/kel_test_XXXXXX";
    path = mkdtemp(name) ? name : "";
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void TempFolder::write(const std::string& relative, const std::string& content) const {
    const std::filesystem::path file = std::filesystem::path(path) / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string randomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

std::string fromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace kel::test
