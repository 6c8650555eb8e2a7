#include "platform/http_server.h"

#include <microhttpd.h>

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <unordered_map>

#include "platform/fd_limit.h"
#include "platform/terminal_text.h"

namespace kel {
namespace {

constexpr int kBacklog = 128;
// How much of a streamed answer the library asks for at once.
constexpr size_t kStreamBlock = 32 * 1024;
// A library that ran out of file descriptors takes its listening socket out
// of its epoll set, and puts it back only in a run after a connection has
// closed: with none left to wake it, the thread runs it at least this often.
constexpr uint64_t kLongestWaitMs = 1000;
constexpr uint64_t kNoDeadline = std::numeric_limits<uint64_t>::max();

uint64_t steadyMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    appendPrintable(out, text);
    return out + "\"";
}

// "127.0.0.1:9464" or "[::1]:9464", and the port, as the socket is bound.
std::string boundAddress(int fd, uint16_t& boundPort) {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    char host[NI_MAXHOST] = "";
    char port[NI_MAXSERV] = "";
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
        getnameinfo(reinterpret_cast<sockaddr*>(&addr), length, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    boundPort = static_cast<uint16_t>(std::strtoul(port, nullptr, 10));
    return addr.ss_family == AF_INET6 ? "[" + std::string(host) + "]:" + port : std::string(host) + ":" + port;
}

// A listening socket on address, or -1 with errno set.
int listenOn(const sockaddr* address, socklen_t length) {
    const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 && bind(fd, address, length) == 0 &&
        ::listen(fd, kBacklog) == 0) {
        return fd;
    }
    const int failure = errno;
    if (fd >= 0) close(fd);
    errno = failure;
    return -1;
}

// A listening socket on one address HOST:PORT, or -1 with the reason.
int listenOn(const std::string& hostPort, std::string& error) {
    const size_t colon = hostPort.rfind(':');
    if (hostPort.find(',') != std::string::npos) {
        error = "one address HOST:PORT, got " + quoted(hostPort);
        return -1;
    }
    if (colon == std::string::npos || colon == 0 || colon + 1 == hostPort.size()) {
        error = "an address HOST:PORT, got " + quoted(hostPort);
        return -1;
    }
    std::string host = hostPort.substr(0, colon);
    const std::string port = hostPort.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) > 65535) {
        error = "a port from 0 to 65535, got " + quoted(hostPort);
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); e != 0) {
        error = "an address it can listen on, got " + quoted(hostPort) + " (" + gai_strerror(e) + ")";
        return -1;
    }
    const int fd = listenOn(found->ai_addr, found->ai_addrlen);
    const int failure = errno;
    freeaddrinfo(found);
    if (fd >= 0) return fd;
    if (failure == EADDRINUSE) {
        error = "a free port, got " + quoted(hostPort) + ", which another program listens on";
    } else if (failure == EADDRNOTAVAIL) {
        error = "an address of this machine, got " + quoted(hostPort);
    } else {
        error = "an address it can listen on, got " + quoted(hostPort) + " (" + std::strerror(failure) + ")";
    }
    return -1;
}

MHD_Connection* connectionOf(void* connection) { return static_cast<MHD_Connection*>(connection); }

// The body of an answer with a stream, as the library asks for it.
ssize_t readStream(void* cls, uint64_t, char* out, size_t max) {
    const long n = static_cast<HttpStream*>(cls)->more(out, max);
    return n == HttpStream::kEnd ? MHD_CONTENT_READER_END_OF_STREAM : static_cast<ssize_t>(n);
}

void freeStream(void* cls) { delete static_cast<HttpStream*>(cls); }

// Whether the request's headers say a body follows.
bool bodyAnnounced(MHD_Connection* connection) {
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
    return (length && std::strcmp(length, "0") != 0) ||
           MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Transfer-Encoding");
}

}  // namespace

const char* HttpRequest::header(const char* name) const {
    return MHD_lookup_connection_value(connectionOf(connection), MHD_HEADER_KIND, name);
}

const char* HttpRequest::query(const char* name) const {
    return MHD_lookup_connection_value(connectionOf(connection), MHD_GET_ARGUMENT_KIND, name);
}

void HttpStream::park() { MHD_suspend_connection(connectionOf(connection_)); }

// The library does not wake a thread that polls its epoll set for a
// connection resumed from elsewhere: the server's thread is nudged.
void HttpStream::wake() {
    MHD_resume_connection(connectionOf(connection_));
    const uint64_t one = 1;
    if (write(nudge_, &one, sizeof one) < 0) {
        // an eventfd's write fails only at its counter's maximum, which the thread's reads keep it far from
    }
}

struct HttpServer::State {
    Handler handler;
    HttpLimits limits{};
    std::string address;
    uint16_t port = 0;
    MHD_Daemon* daemon = nullptr;
    int wake = -1;   // the server ends
    int nudge = -1;  // a stream was woken
    std::thread thread;
    // Each open connection's socket and the time by which its next request
    // must be whole (kNoDeadline while it is answered, once it is dropped,
    // or when the limits set none). Touched only on the server's thread,
    // inside and between MHD_run.
    struct Open {
        int fd;
        uint64_t deadlineMs;
    };
    std::unordered_map<MHD_Connection*, Open> open;

    void serve();
    uint64_t dropOverdue(uint64_t now);
    uint64_t nextDeadline() const { return limits.requestMs ? steadyMs() + limits.requestMs : kNoDeadline; }
    MHD_Result answer(MHD_Connection* connection, const HttpRequest& request);

    static void onConnection(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
        auto* self = static_cast<State*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            self->open.erase(connection);
            return;
        }
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (info) self->open[connection] = {info->connect_fd, self->nextDeadline()};
    }

    static void onCompleted(void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
        auto* self = static_cast<State*>(cls);
        if (const auto it = self->open.find(connection); it != self->open.end()) {
            it->second.deadlineMs = self->nextDeadline();
        }
    }

    // The handler is asked once a request is whole. A request with a body
    // is answered on its headers, however long it says the body is, and a
    // body that comes unannounced is read and dropped. An answer queued on
    // the headers has the library close the connection after it.
    static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                const char*, const char*, size_t* uploadSize, void** perRequest) {
        auto* self = static_cast<State*>(cls);
        static char started, hadBody;
        HttpRequest request{method, url, false, connection};
        if (!*perRequest) {
            *perRequest = &started;
            if (const auto it = self->open.find(connection); it != self->open.end()) it->second.deadlineMs = kNoDeadline;
            request.hasBody = bodyAnnounced(connection);
            return request.hasBody || !self->limits.keepAlive ? self->answer(connection, request) : MHD_YES;
        }
        if (*uploadSize > 0) {
            *uploadSize = 0;
            *perRequest = &hadBody;
            return MHD_YES;
        }
        request.hasBody = *perRequest == &hadBody;
        return self->answer(connection, request);
    }
};

MHD_Result HttpServer::State::answer(MHD_Connection* connection, const HttpRequest& request) {
    HttpAnswer answer;
    try {
        answer = handler(request);
    } catch (const std::exception&) {
        answer = {500, "text/plain; charset=utf-8", "internal error\n"};
    }
    MHD_Response* response = nullptr;
    if (HttpStream* stream = answer.stream.get()) {
        stream->connection_ = connection;
        stream->nudge_ = nudge;
        response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kStreamBlock, readStream, stream, freeStream);
        if (response) answer.stream.release();  // the response's now, freed with it
    } else {
        response = MHD_create_response_from_buffer(answer.body.size(), answer.body.data(), MHD_RESPMEM_MUST_COPY);
    }
    if (!response) return MHD_NO;
    if (!answer.contentType.empty()) MHD_add_response_header(response, "Content-Type", answer.contentType.c_str());
    for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, answer.status, response);
    MHD_destroy_response(response);
    return queued;
}

// Shuts the sockets of clients past their deadline (the library then sees
// them end and closes them); the time until the next deadline.
uint64_t HttpServer::State::dropOverdue(uint64_t now) {
    uint64_t next = kNoDeadline;
    for (auto& [connection, o] : open) {
        if (o.deadlineMs <= now) {
            shutdown(o.fd, SHUT_RDWR);
            o.deadlineMs = kNoDeadline;
        } else if (o.deadlineMs != kNoDeadline) {
            next = std::min(next, o.deadlineMs - now);
        }
    }
    return next;
}

void HttpServer::State::serve() {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_EPOLL_FD);
    const int epoll = info ? info->epoll_fd : -1;
    for (uint64_t untilDeadline = kNoDeadline;;) {
        uint64_t wait = std::min(untilDeadline, kLongestWaitMs);
        if (MHD_UNSIGNED_LONG_LONG library; MHD_get_timeout(daemon, &library) == MHD_YES) {
            wait = std::min<uint64_t>(wait, library);
        }
        pollfd fds[3] = {{wake, POLLIN, 0}, {epoll, POLLIN, 0}, {nudge, POLLIN, 0}};
        const int timeout = static_cast<int>(wait);
        if (poll(fds, 3, timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) break;
        if (uint64_t count; fds[2].revents != 0 && read(nudge, &count, sizeof count) < 0) {
            // a nonblocking eventfd's read fails only when another read took the count first, and only this thread reads
        }
        MHD_run(daemon);
        untilDeadline = dropOverdue(steadyMs());
    }
}

HttpServer::HttpServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

HttpServer::~HttpServer() {
    const uint64_t one = 1;
    if (write(state_->wake, &one, sizeof one) < 0) {
        // an eventfd's write fails only at its counter's maximum, which one write never reaches
    }
    state_->thread.join();
    MHD_stop_daemon(state_->daemon);
    close(state_->wake);
    close(state_->nudge);
    setDescriptorsAside(-static_cast<int64_t>(state_->limits.maxConnections));
}

const std::string& HttpServer::address() const { return state_->address; }
uint16_t HttpServer::port() const { return state_->port; }

std::unique_ptr<HttpServer> HttpServer::serve(int fd, const HttpLimits& limits, Handler handler) {
    auto state = std::make_unique<State>();
    state->handler = std::move(handler);
    state->limits = limits;
    state->address = boundAddress(fd, state->port);
    state->wake = eventfd(0, EFD_CLOEXEC);
    state->nudge = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // No MHD_USE_ERROR_LOG: the library's own texts never reach the terminal.
    // Each option given only when the limits set it, the library's own otherwise.
    MHD_OptionItem options[] = {
        {MHD_OPTION_LISTEN_SOCKET, fd, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, limits.maxConnections, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.maxPerAddress, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, limits.idleSeconds, nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&State::onConnection), state.get()},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&State::onCompleted), state.get()},
        {limits.connectionMemory ? MHD_OPTION_CONNECTION_MEMORY_LIMIT : MHD_OPTION_END,
         static_cast<intptr_t>(limits.connectionMemory), nullptr},
        {MHD_OPTION_END, 0, nullptr},
    };
    state->daemon = MHD_start_daemon(MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, &State::onRequest,
                                     state.get(), MHD_OPTION_ARRAY, options, MHD_OPTION_END);
    if (!state->daemon || state->wake < 0 || state->nudge < 0) {
        if (state->daemon) MHD_stop_daemon(state->daemon);
        else close(fd);
        for (const int event : {state->wake, state->nudge}) {
            if (event >= 0) close(event);
        }
        return nullptr;
    }
    // Its connections must not take the sockets of bots that open links later.
    setDescriptorsAside(limits.maxConnections);
    State* s = state.get();
    state->thread = std::thread([s] { s->serve(); });
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(state)));
}

std::unique_ptr<HttpServer> HttpServer::listen(const std::string& hostPort, const HttpLimits& limits, Handler handler,
                                               std::string& error) {
    const int fd = listenOn(hostPort, error);
    if (fd < 0) return nullptr;
    std::unique_ptr<HttpServer> server = serve(fd, limits, std::move(handler));
    if (!server) error = "an address it can listen on, got " + quoted(hostPort) + " (the HTTP server did not start)";
    return server;
}

std::unique_ptr<HttpServer> HttpServer::listen(const sockaddr_in& address, const HttpLimits& limits, Handler handler,
                                               int& failure) {
    const int fd = listenOn(reinterpret_cast<const sockaddr*>(&address), sizeof address);
    std::unique_ptr<HttpServer> server = fd < 0 ? nullptr : serve(fd, limits, std::move(handler));
    if (!server) failure = fd < 0 ? errno : EIO;
    return server;
}

}  // namespace kel
