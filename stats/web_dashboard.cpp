#include "stats/web_dashboard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/http_server.h"
#include "stats/dashboard_assets.h"

namespace kel {
namespace {

// Enough for a room of viewers, each stream holding one connection; a
// client silent for ten seconds (a request that never ends) is dropped; a
// request's headers take 16 KiB at most, a control saying all in its address.
constexpr HttpLimits kLimits{.maxConnections = 64, .maxPerAddress = 16, .requestMs = 0, .idleSeconds = 10,
                             .connectionMemory = 16 * 1024, .keepAlive = true};
// A file the run wrote, served when the run is over.
constexpr size_t kMaxServedFile = 64 * 1024 * 1024;

// The statuses it answers with.
constexpr unsigned kOk = 200, kAccepted = 202, kBadRequest = 400, kForbidden = 403, kNotFound = 404,
                   kMethodNotAllowed = 405, kConflict = 409, kContentTooLarge = 413, kMisdirected = 421;

constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data:; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

struct ControlName {
    const char* action;
    DashboardControl::Kind kind;
    bool needsValue;
};
constexpr ControlName kControls[] = {
    {"target", DashboardControl::Kind::Target, true},     {"rate", DashboardControl::Kind::Rate, true},
    {"pause", DashboardControl::Kind::Pause, false},      {"resume", DashboardControl::Kind::Resume, false},
    {"drop_link", DashboardControl::Kind::DropLink, true}, {"join", DashboardControl::Kind::Join, true},
    {"leave", DashboardControl::Kind::Leave, true},       {"stop", DashboardControl::Kind::Stop, false},
};
// The most bots a control may ask for at once.
constexpr double kMaxBots = 1000000;

}  // namespace

std::optional<DashboardControl> parseDashboardControl(std::string_view action, std::string_view value, std::string& why) {
    const ControlName* name = nullptr;
    for (const ControlName& c : kControls) {
        if (action == c.action) name = &c;
    }
    if (!name) {
        why = "no such control";
        return std::nullopt;
    }
    DashboardControl control{name->kind, 0};
    if (!name->needsValue) return control;
    const std::string text(value);
    char* end = nullptr;
    const double v = text.empty() ? NAN : std::strtod(text.c_str(), &end);
    if (std::isnan(v) || end != text.c_str() + text.size() || v < 0) {
        why = "a number from 0";
        return std::nullopt;
    }
    const bool share = name->kind == DashboardControl::Kind::DropLink || name->kind == DashboardControl::Kind::Leave;
    const bool whole = name->kind == DashboardControl::Kind::Target || name->kind == DashboardControl::Kind::Join;
    if (share && v > 100) {
        why = "a share from 0 to 100%";
        return std::nullopt;
    }
    if (whole && (v != std::floor(v) || v > kMaxBots)) {
        why = "a whole number of bots up to 1000000";
        return std::nullopt;
    }
    if (name->kind == DashboardControl::Kind::Join && v < 1) {
        why = "at least 1 bot";
        return std::nullopt;
    }
    if (name->kind == DashboardControl::Kind::Rate && v > kMaxBots) {
        why = "at most 1000000 a second";
        return std::nullopt;
    }
    control.value = share ? v / 100.0 : v;
    return control;
}

std::string dashboardControlText(const DashboardControl& c) {
    switch (c.kind) {
        case DashboardControl::Kind::Target: return format("target %.0f bots", c.value);
        case DashboardControl::Kind::Rate: return format("arrival rate %g/s", c.value);
        case DashboardControl::Kind::Pause: return "pause arrivals";
        case DashboardControl::Kind::Resume: return "resume arrivals";
        case DashboardControl::Kind::DropLink: return format("drop_link %g%%", c.value * 100.0);
        case DashboardControl::Kind::Join: return format("join %.0f", c.value);
        case DashboardControl::Kind::Leave: return format("leave %g%%", c.value * 100.0);
        case DashboardControl::Kind::Stop: return "stop";
    }
    return "";
}

std::optional<DashboardAddress> parseDashboardAddress(const std::string& text, std::string& why) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        why = "HOST:PORT";
        return std::nullopt;
    }
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (host == "localhost") host = "127.0.0.1";
    in_addr addr{};
    if (inet_pton(AF_INET, host.c_str(), &addr) != 1) {
        why = "an IPv4 address or localhost before the colon";
        return std::nullopt;
    }
    char* end = nullptr;
    const long p = port.empty() ? -1 : std::strtol(port.c_str(), &end, 10);
    if (p < 0 || p > 65535 || end != port.c_str() + port.size()) {
        why = "a port from 0 to 65535 after the colon";
        return std::nullopt;
    }
    return DashboardAddress{ntohl(addr.s_addr), static_cast<uint16_t>(p)};
}

std::string drawDashboardToken() {
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    std::string hex;
    for (unsigned char b : bytes) hex += format("%02x", b);
    return hex;
}

class EventStream;

struct WebDashboard::Shared {
    DashboardAddress address;
    std::string token;
    std::string columns;  // set before the first point, which no page gets before
    std::string page;  // the HTML, with the token when the address is loopback

    std::mutex mutex;  // guards everything below
    std::vector<std::string> points;
    std::string state = "{}";
    uint64_t version = 0;
    std::vector<DashboardControl> controls;
    std::vector<EventStream*> streams;  // every page's
    std::vector<EventStream*> waiting;  // parked until the next second
    std::vector<std::string> files;
    bool over = false, closing = false;
};

// One page's stream: what is still to be sent of the last message, and how
// far into the history and the state it has got.
class EventStream : public HttpStream {
public:
    explicit EventStream(WebDashboard::Shared& shared) : shared_(shared) {
        std::lock_guard<std::mutex> lock(shared_.mutex);
        shared_.streams.push_back(this);
    }
    ~EventStream() override {
        std::lock_guard<std::mutex> lock(shared_.mutex);
        std::erase(shared_.streams, this);
    }

    long more(char* out, size_t max) override {
        if (offset_ == pending_.size()) {
            std::lock_guard<std::mutex> lock(shared_.mutex);
            if (shared_.closing) return kEnd;
            // Nothing goes out before the first second's figures, nor twice.
            if (shared_.version == 0 || (started_ && sentVersion_ == shared_.version)) {
                shared_.waiting.push_back(this);
                park();
                return 0;
            }
            nextMessage();
        }
        const size_t n = std::min(max, pending_.size() - offset_);
        std::memcpy(out, pending_.data() + offset_, n);
        offset_ += n;
        return static_cast<long>(n);
    }

    // Under the lock: whether it has been handed the state of now.
    bool handedAll() const { return sentVersion_ == shared_.version; }

private:
    // The next message, under the lock: the columns and every point the
    // first time, then the points since and the state when it changed.
    void nextMessage() {
        std::string& m = pending_;
        m = "data: {";
        if (!started_) m += "\"columns\":" + shared_.columns + ",";
        m += "\"points\":[";
        for (size_t i = sentPoints_; i < shared_.points.size(); ++i) {
            if (i > sentPoints_) m += ',';
            m += shared_.points[i];
        }
        m += "],\"state\":" + shared_.state + "}\n\n";
        offset_ = 0;
        started_ = true;
        sentPoints_ = shared_.points.size();
        sentVersion_ = shared_.version;
    }

    WebDashboard::Shared& shared_;
    std::string pending_;
    size_t offset_ = 0;
    size_t sentPoints_ = 0;
    uint64_t sentVersion_ = 0;
    bool started_ = false;
};

namespace {

// Wakes the pages that wait for news. Outside the lock: the server takes
// its own, and a parked stream cannot go away meanwhile.
void resume(std::vector<EventStream*> streams) {
    for (EventStream* s : streams) s->wake();
}

HttpAnswer send(unsigned status, std::string body, std::string type) {
    return {status, std::move(type), std::move(body),
            {{"Content-Security-Policy", kContentSecurityPolicy}, {"X-Content-Type-Options", "nosniff"},
             {"Cache-Control", "no-store"}}};
}

HttpAnswer sendText(unsigned status, const std::string& text) {
    return send(status, text + "\n", "text/plain; charset=utf-8");
}

const char* typeOf(const std::string& path) {
    const auto ends = [&](const char* suffix) {
        const size_t n = std::strlen(suffix);
        return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".json")) return "application/json";
    if (ends(".xml")) return "application/xml";
    return "text/plain; charset=utf-8";
}

// A page on a loopback address answers only to a loopback name, so that
// another site's page cannot reach it by renaming itself (DNS rebinding).
bool hostAllowed(const WebDashboard::Shared& shared, const HttpRequest& request) {
    if (!shared.address.loopback()) return true;
    const char* host = request.header("Host");
    if (!host) return false;
    std::string name(host);
    const size_t colon = name.rfind(':');
    if (colon != std::string::npos) name.resize(colon);
    in_addr a{};
    return name == "localhost" || (inet_pton(AF_INET, name.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127);
}

HttpAnswer control(WebDashboard::Shared& shared, const HttpRequest& request) {
    const char* given = request.header("X-Kel-Token");
    if (!given || std::strlen(given) != shared.token.size() ||
        sodium_memcmp(given, shared.token.data(), shared.token.size()) != 0) {
        return sendText(kForbidden, "a control needs the dashboard's token");
    }
    const char* action = request.query("action");
    const char* value = request.query("value");
    std::string why;
    const std::optional<DashboardControl> c = parseDashboardControl(action ? action : "", value ? value : "", why);
    if (!c) return sendText(kBadRequest, why);
    bool over = false;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        over = shared.over;
        if (!over) shared.controls.push_back(*c);
    }
    if (over) return sendText(kConflict, "the run is over");
    return sendText(kAccepted, dashboardControlText(*c));
}

HttpAnswer answer(WebDashboard::Shared& shared, const HttpRequest& request) {
    // A control says all in its address.
    if (request.hasBody) return sendText(kContentTooLarge, "a request has no body here");
    if (!hostAllowed(shared, request)) return sendText(kMisdirected, "not this host");
    const std::string_view path = request.path;
    if (request.method == "POST") {
        if (path == "/control") return control(shared, request);
        return sendText(kNotFound, "no such control");
    }
    if (request.method != "GET" && request.method != "HEAD") return sendText(kMethodNotAllowed, "GET or POST");
    if (path == "/") return send(kOk, shared.page, "text/html; charset=utf-8");
    if (path == "/dashboard.js") return send(kOk, std::string(kDashboardJs), "text/javascript");
    if (path == "/dashboard.css") return send(kOk, std::string(kDashboardCss), "text/css");
    if (path == "/dygraph.js") return send(kOk, std::string(kDygraphJs), "text/javascript");
    if (path == "/dygraph.css") return send(kOk, std::string(kDygraphCss), "text/css");
    if (path == "/events") {
        return {kOk, "text/event-stream", "", {{"Cache-Control", "no-store"}, {"Content-Security-Policy", kContentSecurityPolicy}},
                std::make_unique<EventStream>(shared)};
    }
    if (path.starts_with("/file/")) {
        std::string file;
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            const std::string n(path.substr(6));
            const size_t i = n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos
                                 ? SIZE_MAX
                                 : std::stoul(n);
            if (shared.over && i < shared.files.size()) file = shared.files[i];
        }
        if (file.empty()) return sendText(kNotFound, "no such file (yet)");
        return send(kOk, readRegularFile(file, kMaxServedFile), typeOf(file));
    }
    return sendText(kNotFound, "not found");
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

WebDashboard::WebDashboard(std::unique_ptr<Shared> shared, std::unique_ptr<HttpServer> server)
    : shared_(std::move(shared)), server_(std::move(server)) {}

std::unique_ptr<WebDashboard> WebDashboard::listen(const std::string& address, const std::string& token,
                                                   std::string& why) {
    const std::optional<DashboardAddress> where = parseDashboardAddress(address, why);
    if (!where) return nullptr;
    auto shared = std::make_unique<Shared>();
    shared->address = *where;
    shared->token = token;
    // The token is a hex string: it needs no escaping in the page.
    shared->page = replaced(std::string(kDashboardHtml), "@TOKEN@", where->loopback() ? token : "");
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(where->port);
    sa.sin_addr.s_addr = htonl(where->ipv4);
    Shared* s = shared.get();
    int failure = 0;
    std::unique_ptr<HttpServer> server =
        HttpServer::listen(sa, kLimits, [s](const HttpRequest& request) { return answer(*s, request); }, failure);
    if (!server) {
        why = "an address it can listen on: " + address + " (" + std::strerror(failure) + ")";
        return nullptr;
    }
    shared->address.port = server->port();
    return std::unique_ptr<WebDashboard>(new WebDashboard(std::move(shared), std::move(server)));
}

WebDashboard::~WebDashboard() {
    std::vector<EventStream*> waiting;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->closing = true;
        waiting.swap(shared_->waiting);
    }
    resume(std::move(waiting));
    // Before the shared state: the last streams end with the server.
    server_.reset();
}

void WebDashboard::describe(std::string columns) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->columns = std::move(columns);
}

void WebDashboard::publish(std::string point, std::string state) {
    std::vector<EventStream*> waiting;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->points.push_back(std::move(point));
        shared_->state = std::move(state);
        ++shared_->version;
        waiting.swap(shared_->waiting);
    }
    resume(std::move(waiting));
}

void WebDashboard::runIsOver(std::string state, std::vector<std::string> files) {
    std::vector<EventStream*> waiting;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->state = std::move(state);
        shared_->files = std::move(files);
        shared_->over = true;
        ++shared_->version;
        waiting.swap(shared_->waiting);
    }
    resume(std::move(waiting));
}

void WebDashboard::drain(uint64_t timeoutMs) {
    const uint64_t end = nowMs() + timeoutMs;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            // A page that has been handed everything waits, parked, for more.
            const bool all = std::all_of(shared_->streams.begin(), shared_->streams.end(), [&](const EventStream* s) {
                return s->handedAll() &&
                       std::find(shared_->waiting.begin(), shared_->waiting.end(), s) != shared_->waiting.end();
            });
            if (all) return;
        }
        if (nowMs() >= end) return;
        sleepMs(20);
    }
}

std::vector<DashboardControl> WebDashboard::takeControls() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    std::vector<DashboardControl> taken;
    taken.swap(shared_->controls);
    return taken;
}

std::string WebDashboard::url() const {
    const uint32_t a = shared_->address.ipv4;
    return format("http://%u.%u.%u.%u:%u/", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255,
                  static_cast<unsigned>(shared_->address.port));
}

bool WebDashboard::loopback() const { return shared_->address.loopback(); }

}  // namespace kel
