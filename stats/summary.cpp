#include "stats/summary.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "core/bot_record.h"
#include "platform/format.h"
#include "platform/terminal_text.h"
#include "protocol/catalogue.h"
#include "stats/figure_table.h"
#include "stats/self_check.h"

namespace kel {

const std::array<const char*, kLinkPhaseCount> kPhaseNames = {"connecting", "connected", "welcomed",
                                                "in world",   "link dropped", "finished"};

namespace {

std::string timeRow(const char* what, const Histogram& h, Unit unit) {
    if (h.count() == 0) return format("    %-22s %8d %8s %8s %8s %8s\n", what, 0, "-", "-", "-", "-");
    const auto shown = [&](uint64_t v) { return shownValue(unit, v); };
    return format("    %-22s %8llu %8s %8s %8s %8s\n", what, static_cast<unsigned long long>(h.count()),
                  shown(h.percentile(0.50)).c_str(), shown(h.percentile(0.90)).c_str(),
                  shown(h.percentile(0.99)).c_str(), shown(h.max()).c_str());
}

unsigned long long kb(uint64_t bytes) { return static_cast<unsigned long long>(bytes / 1024); }
unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

}  // namespace

void FleetCounts::merge(const FleetCounts& other) {
    for (uint64_t FleetCounts::*count : {&FleetCounts::bots, &FleetCounts::filesOk, &FleetCounts::filesBad,
                                         &FleetCounts::fileBytes, &FleetCounts::fileMs, &FleetCounts::stalled,
                                         &FleetCounts::left}) {
        this->*count += other.*count;
    }
    for (size_t i = 0; i < byPhase.size(); ++i) byPhase[i] += other.byPhase[i];
}

double FleetCounts::fileKbPerSecondPerBot() const {
    return fileMs ? static_cast<double>(fileBytes) / 1.024 / static_cast<double>(fileMs) : 0.0;
}


uint64_t identityAnswers(const Figures& f) { return f.sentMessages[msg::IdentitySignature]; }
uint64_t savesSent(const Figures& f) { return f.sentMessages[msg::SaveUploadBegin]; }
uint64_t savesReceived(const Figures& f) { return f.sentMessages[msg::SaveReady]; }
uint64_t lobbyRequests(const Figures& f) { return f.sentMessages[msg::LobbyRequest]; }

uint64_t storySteps(const Figures& f) {
    uint64_t steps = 0;
    for (uint8_t t : {msg::CoopCutsceneHeld, msg::CoopVote, msg::CoopEvent, msg::CoopNpcState, msg::CoopSync,
                      msg::CoopConversation, msg::CoopStoryOp, msg::CoopSaved}) {
        steps += f.sentMessages[t];
    }
    return steps;
}

bool requestsSent(const Figures& f, size_t r) {
    return f.answerMs[r].count() + f.unanswered[r] + f.stillWaiting[r] > 0;
}

std::string unansweredText(const Figures& f) {
    // The count, and " (hello 1, take 2)" for the kinds that have some.
    const auto counted = [](const PerRequest<uint64_t>& counts) {
        uint64_t all = 0;
        std::string kinds;
        for (size_t r = 0; r < kRequestKinds; ++r) {
            if (counts[r] == 0) continue;
            all += counts[r];
            kinds += format("%s%s %llu", kinds.empty() ? " (" : ", ", kRequestNames[r], ull(counts[r]));
        }
        return std::pair{all, kinds.empty() ? kinds : kinds + ")"};
    };
    const auto [unanswered, unansweredKinds] = counted(f.unanswered);
    const auto [waiting, waitingKinds] = counted(f.stillWaiting);
    std::string text = format("unanswered %llu%s", ull(unanswered), unansweredKinds.c_str());
    if (waiting > 0) text += format(", and %llu still waiting at the end%s", ull(waiting), waitingKinds.c_str());
    return text;
}

FleetCounts countFleet(const std::vector<BotRecord>& bots, uint64_t now) {
    FleetCounts c;
    c.bots = bots.size();
    for (const BotRecord& bot : bots) {
        ++c.byPhase[static_cast<size_t>(bot.link.phase)];
        const WebFilesState& files = bot.webFiles;
        c.filesOk += files.total.ok;
        c.filesBad += files.total.bad;
        c.fileBytes += files.total.bytes;
        c.fileMs += files.downloadingMs(now);
        c.stalled += bot.link.stalled ? 1 : 0;
        c.left += bot.leftRun && bot.finished() ? 1 : 0;
    }
    return c;
}

void RunSummary::merge(const RunSummary& other) {
    validAsRead = valid() && other.valid();
    if (server != other.server) server.clear();
    if (program != other.program) program.clear();
    if (setup != other.setup) setup = {};
    complete = complete && other.complete;
    if (io != other.io) io = io.empty() ? other.io : other.io.empty() ? io : "mixed";
    mergeFigures(figures, other.figures);
    fleet.merge(other.fleet);
    shape.merge(other.shape);
    durationMs = std::max(durationMs, other.durationMs);
    cpu.reset();
}

std::string RunSummary::whyNotValid() const {
    const std::string why = scheduleMissed(figures, durationMs);
    return why.empty() && !validAsRead ? "in a run merged into these figures" : why;
}

namespace {

// One plain line when the run did not test a server at all.
std::string verdictOfRun(const RunSummary& s) {
    const std::string where = s.server.empty() ? "the server" : printable(s.server);
    // However short the run: one that ends before ENet gives the attempts up
    // has no failures to count, and still tested nothing.
    if (s.fleet.bots > 0 && s.figures.connectMs.count() == 0) {
        return "no bot connected to " + where + ": is the server running?\n";
    }
    const uint64_t finished = s.fleet.byPhase[static_cast<size_t>(LinkPhase::Finished)];
    // Bots that left by the run's shape ended their links themselves: a
    // shape that let most of them go (a last stage at 0) is no stopped server.
    const uint64_t left = std::min(s.fleet.left, finished);
    const bool allEnded = s.fleet.bots > 0 && finished == s.fleet.bots && finished - left > left;
    if (allEnded && s.figures.serverDisconnects == 0 && s.figures.timeouts > 0) {
        return "every link to " + where + " timed out before the end of the run: did the server stop?\n";
    }
    if (allEnded && s.figures.serverDisconnects + s.figures.timeouts > 0) {
        return "every link to " + where + " ended before the end of the run: did the server stop?\n";
    }
    return "";
}

// The answer times of the kinds of request the run sent, and those that got none.
std::string answersBlock(const Figures& f) {
    std::string rows;
    for (const TimeFigure& t : timeFigures()) {
        if (t.request && requestsSent(f, t.histogram.request)) {
            rows += timeRow(t.label.c_str(), t.histogram.of(f), t.unit);
        }
    }
    if (rows.empty()) return "";
    return format("  %-26s %8s %8s %8s %8s %8s\n", "answers (ms)", "count", "p50", "p90", "p99", "max") + rows +
           "    " + unansweredText(f) + "\n";
}

// What the chaos bots sent, what the server made of their links, and how the
// other bots' answers fared beside them (chaos bots time no answers).
std::string chaosBlock(const Figures& f) {
    uint64_t sent = 0;
    std::string kinds;
    for (size_t k = 0; k < kFaultKinds; ++k) {
        sent += f.chaosSent[k];
        if (f.chaosSent[k] > 0) kinds += format("%s %s %llu", kinds.empty() ? "" : ",", kFaultNames[k], ull(f.chaosSent[k]));
    }
    if (sent == 0 && f.chaosLinksEnded == 0) return "";
    const Histogram answers = serverAnswers(f.answerMs);
    const std::string p99 = answers.count() == 0 ? std::string("-")
                                                 : format("%llu ms", ull(answers.percentile(0.99)));
    return format("  chaos: %llu malformed messages sent (%s); the server ended %llu chaos links\n", ull(sent),
                  kinds.empty() ? "none" : kinds.substr(1).c_str(), ull(f.chaosLinksEnded)) +
           format("    the other bots' answers: p99 %s over %llu answers, %s; stalls of the fleet %llu\n", p99.c_str(),
                  ull(answers.count()), unansweredText(f).c_str(), ull(f.stalls));
}

// The server's process, when the run watched it (--server-pid).
std::string serverBlock(const RunSummary& s) {
    if (s.figures.serverRssBytes.count() == 0) return "";
    std::string out = format("  %-26s %8s %8s %8s %8s %8s\n", "server process", "samples", "p50", "p90", "p99", "max");
    for (const TimeFigure& t : timeFigures()) {
        if (t.section == Section::Server) out += timeRow(t.label.c_str(), t.histogram.of(s.figures), t.unit);
    }
    for (const ValueFigure& v : valueFigures()) {
        const std::optional<double> value = v.value(s);
        out += format("    %s %s\n", v.label.c_str(), value ? shownValue(v.unit, *value).c_str() : "-");
    }
    return out;
}

// How the bots' datagrams reached the kernel, and those it did not take.
std::string sendsLine(const RunSummary& s) {
    if (s.io.empty()) return "";
    const char* how = s.io == "batch" ? "batched (io_uring, up to 64 datagrams a submit)" : s.io == "plain" ? "plain" : "mixed";
    return format("  sends: %s, %llu datagrams not taken by the kernel\n", how, ull(s.figures.sendsLost));
}

std::string pathRow(const char* way, const PathTally& t) {
    const std::string held =
        t.held ? format(" (%llu still queued when their link closed, counted as long as they had waited)", ull(t.held))
               : std::string();
    return format("      %-4s %10llu datagrams, %llu dropped by --net (%.1f%%), %llu duplicated, %llu reordered; "
                  "%.1f ms added on average, %.1f ms at most%s\n",
                  way, ull(t.datagrams), ull(t.dropped), droppedPercent(t), ull(t.duplicated), ull(t.reordered),
                  addedMsOnAverage(t), addedMsAtMost(t), held.c_str());
}

std::string percentiles(const Histogram& h) {
    if (h.count() == 0) return "-";
    return format("p50 %llu, p99 %llu ms", ull(h.percentile(0.50)), ull(h.percentile(0.99)));
}

// Per network (--net, --net-mix): what the links did and how the server
// treated the bots on each. Two losses, apart: ENet's estimate of its
// packets lost on the way, and the datagrams the conditioner dropped on purpose.
std::string networksBlock(const Figures& f) {
    std::string out;
    for (const NetworkFigures& n : f.networks) {
        const Histogram answers = serverAnswers(n.answerMs);
        const std::string loss = n.lossBasisPoints.count() == 0
                                     ? std::string("-")
                                     : format("%.2f%%", static_cast<double>(n.lossBasisPoints.percentile(0.99)) / 100.0);
        out += format("    %s, %llu bots: round trip %s; ENet's loss estimate p99 %s; stalls %llu; answers %s (%llu)\n", n.name.c_str(),
                      ull(n.bots), percentiles(n.rttMs).c_str(), loss.c_str(), ull(n.stalls),
                      percentiles(answers).c_str(), ull(answers.count()));
        out += pathRow("up", n.tally.up) + pathRow("down", n.tally.down);
    }
    return out.empty() ? out : "  networks (--net):\n" + out;
}

// Counts of the registry with their labels, the number before the label
// ("3 failed to connect") or after it ("stalls 0").
std::string countsText(std::span<const char* const> names, const RunSummary& s, bool numberFirst,
                       const char* between) {
    std::string text;
    for (const char* name : names) {
        const CountFigure& c = *countNamed(name);
        const unsigned long long n = ull(c.value(s));
        text += (text.empty() ? "" : between) +
                (numberFirst ? format("%llu %s", n, c.label.c_str()) : format("%s %llu", c.label.c_str(), n));
    }
    return text;
}

// Figures that miss the end of their run say so before anything else.
std::string verdictLines(const RunSummary& s) {
    const std::string why = s.whyNotValid();
    return (s.complete ? "" : "cut short: these figures were written before their run ended\n") + verdictOfRun(s) +
           (why.empty() ? "" : scheduleMissedLine(why, s.cpu) + "\n");
}

}  // namespace

std::string summaryTable(const RunSummary& s) {
    const Figures& f = s.figures;
    const FleetCounts& fleet = s.fleet;
    std::string out = verdictLines(s);
    out += format("kel_bot summary: %llu bots, %.1f s\n", ull(fleet.bots), static_cast<double>(s.durationMs) / 1000.0);
    out += "  bots at the end:";
    for (size_t i = 0; i < kPhaseNames.size(); ++i) {
        out += format(" %llu %s%s", ull(fleet.byPhase[i]), kPhaseNames[i], i + 1 < kPhaseNames.size() ? "," : "");
    }
    out += fleet.left > 0 ? format(" (%llu of them left the run)\n", ull(fleet.left)) : "\n";
    out += "  bots that " + countsText(kBotsCameIn, s, false, ", ") + "\n";
    out += "  links: " + countsText(kLinksEnded, s, true, ", ") + "\n";
    out += "  " + countsText(kLinkHealth, s, false, "; ") + "\n";
    out += sendsLine(s);
    std::string rejected;
    for (size_t code = 0; code < f.rejectedByCode.size(); ++code) {
        if (f.rejectedByCode[code] != 0) rejected += format(" code %zu: %llu;", code, ull(f.rejectedByCode[code]));
    }
    out += "  rejections:" + (rejected.empty() ? std::string(" none") : rejected.substr(0, rejected.size() - 1)) + "\n";
    for (const Unit unit : kUnits) {
        out += format("  %-26s %8s %8s %8s %8s %8s\n", unitHeading(unit), "count", "p50", "p90", "p99", "max");
        for (const TimeFigure& t : timeFigures()) {
            if (!t.request && t.section == Section::Run && t.unit == unit) {
                out += timeRow(t.label.c_str(), t.histogram.of(f), unit);
            }
        }
    }
    out += answersBlock(f);
    out += chaosBlock(f);
    out += serverBlock(s);
    out += networksBlock(f);
    out += format("  %-26s %10s %10s %10s %10s\n", "messages", "sent", "sent KB", "received", "received KB");
    for (size_t type = 0; type < 256; ++type) {
        if (f.sentMessages[type] == 0 && f.receivedMessages[type] == 0) continue;
        const char* name = msg::messageName(static_cast<uint8_t>(type));
        const std::string label = name ? name : "type " + std::to_string(type);
        out += format("    %-24s %10llu %10llu %10llu %10llu\n", label.c_str(), ull(f.sentMessages[type]),
                      kb(f.sentBytes[type]), ull(f.receivedMessages[type]), kb(f.receivedBytes[type]));
    }
    out += format("    %-24s %10llu %10llu %10llu %10llu\n", "all", ull(total(f.sentMessages)), kb(total(f.sentBytes)),
                  ull(total(f.receivedMessages)), kb(total(f.receivedBytes)));
    out += format("  identity answers %llu; web UI files %llu ok, %llu bad, %llu KB (%.0f KB/s a bot); saves %llu sent, "
                  "%llu received; lobby requests %llu; story steps %llu\n",
                  ull(identityAnswers(f)), ull(fleet.filesOk), ull(fleet.filesBad), kb(fleet.fileBytes),
                  fleet.fileKbPerSecondPerBot(), ull(savesSent(f)), ull(savesReceived(f)), ull(lobbyRequests(f)),
                  ull(storySteps(f)));
    if (f.left > 0 || f.droppedArrivals > 0) {
        out += format("  bots that left %llu; arrivals dropped %llu\n", ull(f.left), ull(f.droppedArrivals));
    }
    out += s.shape.summaryLines();
    return out;
}

double droppedPercent(const PathTally& t) {
    return t.datagrams ? 100.0 * static_cast<double>(t.dropped) / static_cast<double>(t.datagrams) : 0.0;
}

// Over the datagrams that got through and those still held when their link
// closed, which waited as long as they had.
double addedMsOnAverage(const PathTally& t) {
    const uint64_t waited = t.passed + t.held;
    return waited ? static_cast<double>(t.waitUsSum) / static_cast<double>(waited) / 1000.0 : 0.0;
}

double addedMsAtMost(const PathTally& t) { return static_cast<double>(t.waitUsMax) / 1000.0; }

uint32_t percentileOfSorted(const std::vector<uint32_t>& sorted, unsigned percent) {
    return sorted[(sorted.size() - 1) * percent / 100];
}

std::string StatusLine::next(const Figures& f, const FleetCounts& fleet, const std::vector<uint32_t>& sortedRttMs,
                             uint64_t elapsedMs) {
    const uint64_t in = total(f.receivedMessages);
    const uint64_t out = total(f.sentMessages);
    const double seconds = static_cast<double>(std::max<uint64_t>(elapsedMs - lastMs_, 1)) / 1000.0;
    std::string line = format("kel_bot %.1f s:", static_cast<double>(elapsedMs) / 1000.0);
    for (size_t i = 0; i < kPhaseNames.size(); ++i) {
        line += format(" %llu %s%s", ull(fleet.byPhase[i]), kPhaseNames[i], i + 1 < kPhaseNames.size() ? "," : ";");
    }
    line += format(" messages %.0f/s in, %.0f/s out", static_cast<double>(in - lastIn_) / seconds,
                   static_cast<double>(out - lastOut_) / seconds);
    if (sortedRttMs.empty()) {
        line += "; rtt -";
    } else {
        line += format("; rtt p50 %u ms, p99 %u ms", percentileOfSorted(sortedRttMs, 50),
                       percentileOfSorted(sortedRttMs, 99));
    }
    const PhaseCounts& p = fleet.byPhase;
    const uint64_t up = p[static_cast<size_t>(LinkPhase::Connected)] + p[static_cast<size_t>(LinkPhase::Welcomed)] +
                        p[static_cast<size_t>(LinkPhase::InWorld)];
    line += format("; %llu stalled", ull(fleet.stalled));
    if (fleet.stalled > 0 && fleet.stalled == up) line += ": the server is silent";
    lastIn_ = in;
    lastOut_ = out;
    lastMs_ = elapsedMs;
    return line;
}

}  // namespace kel
