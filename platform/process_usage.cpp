#include "platform/process_usage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>
#include <vector>

namespace kel {
namespace {

// The whole of a small /proc file; false with why.
bool readProcFile(const std::string& path, std::string& text, std::string& why) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    text.clear();
    char buffer[64 * 1024];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    const int error = errno;
    close(fd);
    if (n < 0) {
        why = "cannot read " + path + ": " + std::strerror(error);
        return false;
    }
    return true;
}

// `text` whole as a number in `base`; nullopt when it is none.
std::optional<uint64_t> wholeNumber(std::string_view text, int base) {
    uint64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

}  // namespace

bool readProcessUsage(int pid, ProcessUsage& out, std::string& why) {
    const std::string dir = "/proc/" + std::to_string(pid);
    if (pid <= 0 || access(dir.c_str(), F_OK) != 0) {
        why = "no process with id " + std::to_string(pid);
        return false;
    }
    std::string stat;
    if (!readProcFile(dir + "/stat", stat, why)) return false;
    // The command name stands in parentheses and may hold spaces and
    // parentheses itself: the fields that follow start after the last ')'.
    const size_t nameEnd = stat.rfind(')');
    std::istringstream fields(nameEnd == std::string::npos ? std::string() : stat.substr(nameEnd + 1));
    // Fields 3 to 24 of stat(5): the state is the 3rd, utime the 14th, stime
    // the 15th, num_threads the 20th, rss (pages) the 24th.
    std::string field[22];
    for (std::string& f : field) fields >> f;
    if (!fields) {
        why = "cannot read " + dir + "/stat: not in the kernel's format";
        return false;
    }
    // A zombie (Z) has ended and only waits for its parent to reap it; its
    // memory and CPU read as nothing.
    if (field[0] == "Z" || field[0] == "X") {
        why = "the process with id " + std::to_string(pid) + " has ended (its parent has not yet reaped it)";
        return false;
    }
    const auto number = [&](int position) { return std::strtoull(field[position - 3].c_str(), nullptr, 10); };
    out.cpuNs = (number(14) + number(15)) * (1'000'000'000ULL / clockTicksPerSecond());
    out.threads = number(20);
    out.residentBytes = number(24) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    DIR* fds = opendir((dir + "/fd").c_str());
    if (!fds) {
        why = "cannot read " + dir + "/fd: " + std::strerror(errno);
        return false;
    }
    uint64_t entries = 0;
    while (const dirent* e = readdir(fds)) {
        if (e->d_name[0] != '.') ++entries;
    }
    closedir(fds);
    out.openFiles = entries;
    return true;
}

std::optional<uint64_t> udpPortDrops(std::string_view table, uint16_t port) {
    std::optional<uint64_t> drops;
    while (!table.empty()) {
        const size_t end = table.find('\n');
        std::string_view line = table.substr(0, end);
        table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
        // "  12: 0100007F:6F0A 00000000:0000 07 ... 0": the slot, the local
        // address and port (hex), ..., the drops last. Headers do not parse.
        std::vector<std::string_view> fields;
        for (size_t at = 0; at < line.size();) {
            const size_t from = line.find_first_not_of(' ', at);
            if (from == std::string_view::npos) break;
            const size_t to = std::min(line.find(' ', from), line.size());
            fields.push_back(line.substr(from, to - from));
            at = to;
        }
        if (fields.size() < 3) continue;
        const size_t colon = fields[1].rfind(':');
        const std::optional<uint64_t> local =
            colon == std::string_view::npos ? std::nullopt : wholeNumber(fields[1].substr(colon + 1), 16);
        const std::optional<uint64_t> dropped = wholeNumber(fields.back(), 10);
        if (local == port && dropped) drops = drops.value_or(0) + *dropped;
    }
    return drops;
}

std::optional<CpuTicks> cpuTicks(std::string_view procStat, const std::vector<int>& cpus) {
    std::optional<CpuTicks> ticks;
    while (!procStat.empty()) {
        const size_t end = procStat.find('\n');
        const std::string_view line = procStat.substr(0, end);
        procStat.remove_prefix(end == std::string_view::npos ? procStat.size() : end + 1);
        // "cpu3 user nice system idle iowait irq softirq steal guest guest_nice";
        // kernels before 2.6.11 end before steal.
        // The machine's total, "cpu " without a number, is not one of them.
        if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
        std::istringstream fields{std::string(line.substr(3))};
        int cpu = -1;
        if (!(fields >> cpu) || std::find(cpus.begin(), cpus.end(), cpu) == cpus.end()) continue;
        uint64_t f[8] = {};
        for (uint64_t& value : f) {
            if (!(fields >> value)) break;
        }
        CpuTicks& t = ticks.emplace(ticks.value_or(CpuTicks{}));
        t.busy += f[0] + f[1] + f[2] + f[5] + f[6];
        t.idle += f[3] + f[4];
        t.steal += f[7];
    }
    return ticks;
}

std::vector<int> usableCpus() {
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
        }
    }
    return cpus;
}

std::optional<CpuSample> sampleCpu() {
    const std::vector<int> cpus = usableCpus();
    std::string text, why;
    if (!readProcFile("/proc/stat", text, why)) return std::nullopt;
    const std::optional<CpuTicks> ticks = cpuTicks(text, cpus);
    if (!ticks) return std::nullopt;
    timespec own{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
    return CpuSample{*ticks, static_cast<uint64_t>(own.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(own.tv_nsec)};
}

uint64_t clockTicksPerSecond() { return static_cast<uint64_t>(sysconf(_SC_CLK_TCK)); }

std::optional<uint64_t> readUdpPortDrops(int pid, uint16_t port) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/net/";
    std::string tables, text, why;
    for (const char* name : {"udp", "udp6"}) {
        // A kernel without IPv6 has no udp6.
        if (readProcFile(dir + name, text, why)) tables += text;
    }
    return udpPortDrops(tables, port);
}

}  // namespace kel
