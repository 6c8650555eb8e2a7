#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Helpers for tests that run the real kel_bot binary.
namespace kel::test {

// A running kel_bot (or another of the project's programs) with standard output and error captured in files and
// standard input from /dev/null.
class BotProcess {
public:
    // fileLimit: soft and hard limits of open files for the child (0, 0 = inherited).
    // binary: kel_bot unless given (the tests also run kel_testserver).
    explicit BotProcess(const std::vector<std::string>& args, std::pair<uint64_t, uint64_t> fileLimit = {0, 0},
                        const std::string& binary = KEL_BOT_BINARY);
    ~BotProcess();
    BotProcess(const BotProcess&) = delete;
    BotProcess& operator=(const BotProcess&) = delete;

    int pid() const { return pid_; }
    void interrupt(int signal = 2);  // SIGINT, like Ctrl+C, unless another signal is given
    // Exit code, or -1 when the process had to be killed after timeoutMs.
    int wait(int timeoutMs);
    std::string output() const;
    std::string errors() const;
    // Polls standard output until it contains `text`.
    bool waitForOutput(const std::string& text, int timeoutMs) const;
    // The resident set of the running process now (kB); 0 once it has ended.
    uint64_t rssKb() const;
    // Whether the process still runs; one that has ended is reaped, and wait() gives its code.
    bool running();
    // The largest resident set the process had, once it has ended (kB).
    uint64_t peakRssKb() const { return peakRssKb_; }

private:
    int pid_ = -1;
    int exitCode_ = -1;
    uint64_t peakRssKb_ = 0;
    std::string outPath_, errPath_;
};

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    uint64_t elapsedMs = 0;
    uint64_t peakRssKb = 0;
};

// For a test that measures the memory of the programs it starts: under
// AddressSanitizer freed memory waits in a quarantine of 256 MB, which would
// read as the program's own; 8 MB keeps the checks. Other builds ignore the
// variable, and one the user set is kept.
void measureProgramsMemory();
// Whether the programs were built with AddressSanitizer (as the tests are),
// whose shadow memory, red zones and caches add to what they hold.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool kAddressSanitizer = false;
#endif

RunResult runBot(const std::vector<std::string>& args, int timeoutMs = 20000,
                 std::pair<uint64_t, uint64_t> fileLimit = {0, 0});

// tests/check_html_report.py on a file (Debian's python3): exit code 0 for a
// whole, self-contained page, what it shows one item a line (title:, h1:, p:,
// row: ...), and its problems on standard error.
RunResult checkHtmlReport(const std::string& path);
// Another script of tests/ (read_junit.py, render_markdown.py) on a file, the same way.
RunResult runTestScript(const std::string& script, const std::string& path);

// A UDP or TCP port on 127.0.0.1 that is free at the moment of asking.
uint16_t freeUdpPort();
uint16_t freeTcpPort();

// What print (printHelp, printVersion) writes.
std::string printedBy(void (*print)(FILE*));

// Sends text over a new TCP connection to 127.0.0.1:port, and what came back
// once the server ends the connection or has sent `until` (or timeoutMs passed).
std::string tcpExchange(uint16_t port, const std::string& text, int timeoutMs = 10000, const std::string& until = "");

// "127.0.0.1:PORT" of a TCP port that this object listens on while it lives,
// as another program would: for the errors of an address that is taken.
class TakenTcpPort {
public:
    TakenTcpPort();
    ~TakenTcpPort();
    TakenTcpPort(const TakenTcpPort&) = delete;
    TakenTcpPort& operator=(const TakenTcpPort&) = delete;
    const std::string& address() const { return address_; }

private:
    int fd_ = -1;
    std::string address_;
};

std::vector<std::string> splitLines(const std::string& text);

// A file with the given bytes under /tmp, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string& content);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A folder under /tmp, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Writes a file at `relative` (its folders made as needed).
    void write(const std::string& relative, const std::string& content) const;
    std::string path;
};

std::string fromHex(const std::string& hex);
// n bytes that no coder can shrink, the same for the same seed.
std::string randomBytes(size_t n, uint32_t seed);

}  // namespace kel::test
