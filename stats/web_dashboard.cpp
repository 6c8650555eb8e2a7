#include "stats/web_dashboard.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/clock.h"
#include "platform/fd_limit.h"
#include "platform/format.h"
#include "stats/dashboard_assets.h"

namespace kel {
namespace {

// Enough for a room of viewers; each stream holds one connection.
constexpr unsigned kMaxConnections = 64;
constexpr unsigned kMaxConnectionsPerAddress = 16;
// A client silent this long (a request that never ends) is dropped.
constexpr unsigned kIdleTimeoutSeconds = 10;
// A request's headers; a control says all in its address.
constexpr size_t kConnectionMemory = 16 * 1024;
constexpr size_t kStreamBlock = 32 * 1024;
// A file the run wrote, served when the run is over.
constexpr size_t kMaxServedFile = 64 * 1024 * 1024;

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

// One page's stream: what is still to be sent of the last message, and how
// far into the history and the state it has got.
struct Stream {
    WebDashboard::Shared* shared;
    MHD_Connection* connection;
    std::string pending;
    size_t offset = 0;
    size_t sentPoints = 0;
    uint64_t sentVersion = 0;
    bool started = false;
};

struct WebDashboard::Shared {
    DashboardAddress address;
    std::string token;
    std::string columns;  // set before the first point, which no page gets before
    std::string page;  // the HTML, with the token when the address is loopback
    MHD_Daemon* daemon = nullptr;

    std::mutex mutex;  // guards everything below
    std::vector<std::string> points;
    std::string state = "{}";
    uint64_t version = 0;
    std::vector<DashboardControl> controls;
    std::vector<Stream*> streams;  // every page's
    std::vector<Stream*> waiting;  // suspended until the next second
    std::vector<std::string> files;
    bool over = false, closing = false;

};

namespace {

// Wakes the pages that wait for news. Outside the lock: libmicrohttpd takes
// its own, and a suspended connection cannot go away meanwhile.
void resume(std::vector<Stream*> streams) {
    for (Stream* s : streams) MHD_resume_connection(s->connection);
}

}  // namespace

namespace {

// The next message of a stream, under the lock: the columns and every point
// the first time, then the points since and the state when it changed.
void nextMessage(WebDashboard::Shared& shared, Stream& s) {
    std::string& m = s.pending;
    m = "data: {";
    if (!s.started) m += "\"columns\":" + shared.columns + ",";
    m += "\"points\":[";
    for (size_t i = s.sentPoints; i < shared.points.size(); ++i) {
        if (i > s.sentPoints) m += ',';
        m += shared.points[i];
    }
    m += "],\"state\":" + shared.state + "}\n\n";
    s.offset = 0;
    s.started = true;
    s.sentPoints = shared.points.size();
    s.sentVersion = shared.version;
}

ssize_t readStream(void* cls, uint64_t, char* buf, size_t max) {
    Stream& s = *static_cast<Stream*>(cls);
    if (s.offset == s.pending.size()) {
        WebDashboard::Shared& shared = *s.shared;
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (shared.closing) return MHD_CONTENT_READER_END_OF_STREAM;
        // Nothing goes out before the first second's figures, nor twice.
        if (shared.version == 0 || (s.started && s.sentVersion == shared.version)) {
            shared.waiting.push_back(&s);
            MHD_suspend_connection(s.connection);
            return 0;
        }
        nextMessage(shared, s);
    }
    const size_t n = std::min(max, s.pending.size() - s.offset);
    std::memcpy(buf, s.pending.data() + s.offset, n);
    s.offset += n;
    return static_cast<ssize_t>(n);
}

void freeStream(void* cls) {
    auto* s = static_cast<Stream*>(cls);
    {
        std::lock_guard<std::mutex> lock(s->shared->mutex);
        std::erase(s->shared->streams, s);
    }
    delete s;
}

MHD_Result send(MHD_Connection* connection, unsigned status, std::string body, const char* type) {
    MHD_Response* r = MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(r, "Content-Type", type);
    MHD_add_response_header(r, "Content-Security-Policy", kContentSecurityPolicy);
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(r, "Cache-Control", "no-store");
    const MHD_Result result = MHD_queue_response(connection, status, r);
    MHD_destroy_response(r);
    return result;
}

MHD_Result sendText(MHD_Connection* connection, unsigned status, const std::string& text) {
    return send(connection, status, text + "\n", "text/plain; charset=utf-8");
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string content;
    if (!in) return content;
    in.seekg(0, std::ios::end);
    const auto size = static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0));
    if (size > kMaxServedFile) return content;
    content.resize(size);
    in.seekg(0);
    in.read(content.data(), static_cast<std::streamsize>(size));
    return content;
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
bool hostAllowed(const WebDashboard::Shared& shared, MHD_Connection* connection) {
    if (!shared.address.loopback()) return true;
    const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Host");
    if (!host) return false;
    std::string name(host);
    const size_t colon = name.rfind(':');
    if (colon != std::string::npos) name.resize(colon);
    in_addr a{};
    return name == "localhost" || (inet_pton(AF_INET, name.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127);
}

MHD_Result control(WebDashboard::Shared& shared, MHD_Connection* connection) {
    const char* given = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Kel-Token");
    if (!given || std::strlen(given) != shared.token.size() ||
        sodium_memcmp(given, shared.token.data(), shared.token.size()) != 0) {
        return sendText(connection, MHD_HTTP_FORBIDDEN, "a control needs the dashboard's token");
    }
    const char* action = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "action");
    const char* value = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "value");
    std::string why;
    const std::optional<DashboardControl> c = parseDashboardControl(action ? action : "", value ? value : "", why);
    if (!c) return sendText(connection, MHD_HTTP_BAD_REQUEST, why);
    bool over = false;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        over = shared.over;
        if (!over) shared.controls.push_back(*c);
    }
    if (over) return sendText(connection, MHD_HTTP_CONFLICT, "the run is over");
    return sendText(connection, MHD_HTTP_ACCEPTED, dashboardControlText(*c));
}

MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t* uploadSize, void** perRequest) {
    WebDashboard::Shared& shared = *static_cast<WebDashboard::Shared*>(cls);
    const std::string path(url);
    const bool post = std::strcmp(method, "POST") == 0;
    // A control says all in its address: a request with a body is refused
    // on its headers, however long it says the body is, and a body that
    // comes unannounced is read and dropped.
    static char hadBody;
    if (!*perRequest) {
        *perRequest = &shared;
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
        const bool announced = (length && std::strcmp(length, "0") != 0) ||
                               MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Transfer-Encoding");
        if (announced) return sendText(connection, MHD_HTTP_CONTENT_TOO_LARGE, "a request has no body here");
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        *uploadSize = 0;
        *perRequest = &hadBody;
        return MHD_YES;
    }
    if (*perRequest == &hadBody) return sendText(connection, MHD_HTTP_CONTENT_TOO_LARGE, "a request has no body here");
    if (!hostAllowed(shared, connection)) return sendText(connection, MHD_HTTP_MISDIRECTED_REQUEST, "not this host");
    if (post) {
        if (path == "/control") return control(shared, connection);
        return sendText(connection, MHD_HTTP_NOT_FOUND, "no such control");
    }
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
        return sendText(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "GET or POST");
    }
    if (path == "/") return send(connection, MHD_HTTP_OK, shared.page, "text/html; charset=utf-8");
    if (path == "/dashboard.js") return send(connection, MHD_HTTP_OK, std::string(kDashboardJs), "text/javascript");
    if (path == "/dashboard.css") return send(connection, MHD_HTTP_OK, std::string(kDashboardCss), "text/css");
    if (path == "/dygraph.js") return send(connection, MHD_HTTP_OK, std::string(kDygraphJs), "text/javascript");
    if (path == "/dygraph.css") return send(connection, MHD_HTTP_OK, std::string(kDygraphCss), "text/css");
    if (path == "/events") {
        auto* stream = new Stream{&shared, connection, {}, 0, 0, 0, false};
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            shared.streams.push_back(stream);
        }
        MHD_Response* r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kStreamBlock, readStream, stream, freeStream);
        MHD_add_response_header(r, "Content-Type", "text/event-stream");
        MHD_add_response_header(r, "Cache-Control", "no-store");
        MHD_add_response_header(r, "Content-Security-Policy", kContentSecurityPolicy);
        const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, r);
        MHD_destroy_response(r);
        return result;
    }
    if (path.rfind("/file/", 0) == 0) {
        std::string file;
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            const std::string n = path.substr(6);
            const size_t i = n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos
                                 ? SIZE_MAX
                                 : std::stoul(n);
            if (shared.over && i < shared.files.size()) file = shared.files[i];
        }
        if (file.empty()) return sendText(connection, MHD_HTTP_NOT_FOUND, "no such file (yet)");
        return send(connection, MHD_HTTP_OK, readWhole(file), typeOf(file));
    }
    return sendText(connection, MHD_HTTP_NOT_FOUND, "not found");
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

WebDashboard::WebDashboard(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}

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
    shared->daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, answer,
        shared.get(), MHD_OPTION_SOCK_ADDR, &sa, MHD_OPTION_CONNECTION_LIMIT, kMaxConnections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMaxConnectionsPerAddress, MHD_OPTION_CONNECTION_TIMEOUT,
        kIdleTimeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_END);
    if (!shared->daemon) {
        why = "an address it can listen on: " + address + " (" + std::strerror(errno) + ")";
        return nullptr;
    }
    if (where->port == 0) {
        const MHD_DaemonInfo* info = MHD_get_daemon_info(shared->daemon, MHD_DAEMON_INFO_BIND_PORT);
        if (info) shared->address.port = info->port;
    }
    // The page's connections must not take the sockets of bots that open links later.
    setDescriptorsAside(kMaxConnections);
    return std::unique_ptr<WebDashboard>(new WebDashboard(std::move(shared)));
}

WebDashboard::~WebDashboard() {
    std::vector<Stream*> waiting;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->closing = true;
        waiting.swap(shared_->waiting);
    }
    resume(std::move(waiting));
    MHD_stop_daemon(shared_->daemon);
    setDescriptorsAside(-static_cast<int64_t>(kMaxConnections));
}

void WebDashboard::describe(std::string columns) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->columns = std::move(columns);
}

void WebDashboard::publish(std::string point, std::string state) {
    std::vector<Stream*> waiting;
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
    std::vector<Stream*> waiting;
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
            // A page that has been handed everything waits, suspended, for more.
            const bool all = std::all_of(shared_->streams.begin(), shared_->streams.end(), [&](const Stream* s) {
                return s->sentVersion == shared_->version &&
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
