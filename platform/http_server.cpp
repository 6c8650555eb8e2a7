#include "platform/http_server.h"

#include <microhttpd.h>

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <algorithm>
#include <limits>
#include <thread>
#include <unordered_map>

#include "platform/fd_limit.h"
#include "platform/terminal_text.h"

namespace kel {
namespace {

// A client that sends nothing more for this long while it is being answered
// (it does not read) is dropped by the library itself.
constexpr unsigned kStalledAnswerSeconds = 2;
constexpr int kBacklog = 128;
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

// "127.0.0.1:9464" or "[::1]:9464", as the socket is bound.
std::string boundAddress(int fd) {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    char host[NI_MAXHOST] = "";
    char port[NI_MAXSERV] = "";
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
        getnameinfo(reinterpret_cast<sockaddr*>(&addr), length, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    return addr.ss_family == AF_INET6 ? "[" + std::string(host) + "]:" + port : std::string(host) + ":" + port;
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
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    int failure = 0;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, kBacklog) != 0) {
        failure = errno;
    }
    freeaddrinfo(found);
    if (failure == 0) return fd;
    if (fd >= 0) close(fd);
    if (failure == EADDRINUSE) {
        error = "a free port, got " + quoted(hostPort) + ", which another program listens on";
    } else if (failure == EADDRNOTAVAIL) {
        error = "an address of this machine, got " + quoted(hostPort);
    } else {
        error = "an address it can listen on, got " + quoted(hostPort) + " (" + std::strerror(failure) + ")";
    }
    return -1;
}

}  // namespace

struct HttpServer::State {
    Handler handler;
    std::string address;
    MHD_Daemon* daemon = nullptr;
    int wake = -1;
    std::thread thread;
    // Each open connection's socket and the time by which its next request
    // must be whole (kNoDeadline while it is answered or once it is dropped).
    // Touched only on the server's thread, inside and between MHD_run.
    struct Open {
        int fd;
        uint64_t deadlineMs;
    };
    std::unordered_map<MHD_Connection*, Open> open;

    void serve();
    uint64_t dropOverdue(uint64_t now);

    static void onConnection(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
        auto* self = static_cast<State*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            self->open.erase(connection);
            return;
        }
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (info) self->open[connection] = {info->connect_fd, steadyMs() + kRequestMs};
    }

    static void onCompleted(void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
        auto* self = static_cast<State*>(cls);
        if (const auto it = self->open.find(connection); it != self->open.end()) {
            it->second.deadlineMs = steadyMs() + kRequestMs;
        }
    }

    static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                const char*, const char*, size_t*, void**) {
        auto* self = static_cast<State*>(cls);
        if (const auto it = self->open.find(connection); it != self->open.end()) it->second.deadlineMs = kNoDeadline;
        HttpAnswer answer;
        try {
            answer = self->handler(HttpRequest{method, url});
        } catch (const std::exception&) {
            answer = {500, "text/plain; charset=utf-8", "internal error\n"};
        }
        MHD_Response* response =
            MHD_create_response_from_buffer(answer.body.size(), answer.body.data(), MHD_RESPMEM_MUST_COPY);
        if (!response) return MHD_NO;
        if (!answer.contentType.empty()) MHD_add_response_header(response, "Content-Type", answer.contentType.c_str());
        const MHD_Result queued = MHD_queue_response(connection, answer.status, response);
        MHD_destroy_response(response);
        return queued;
    }
};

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
        pollfd fds[2] = {{wake, POLLIN, 0}, {epoll, POLLIN, 0}};
        const int timeout = static_cast<int>(wait);
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) break;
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
    setDescriptorsAside(-static_cast<int64_t>(kMaxConnections));
}

const std::string& HttpServer::address() const { return state_->address; }

std::unique_ptr<HttpServer> HttpServer::listen(const std::string& hostPort, Handler handler, std::string& error) {
    const int fd = listenOn(hostPort, error);
    if (fd < 0) return nullptr;
    auto state = std::make_unique<State>();
    state->handler = std::move(handler);
    state->address = boundAddress(fd);
    state->wake = eventfd(0, EFD_CLOEXEC);
    // No MHD_USE_ERROR_LOG: the library's own texts never reach the terminal.
    state->daemon = MHD_start_daemon(
        MHD_USE_EPOLL, 0, nullptr, nullptr, &State::onRequest, state.get(), MHD_OPTION_LISTEN_SOCKET, fd,
        MHD_OPTION_CONNECTION_LIMIT, kMaxConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMaxPerAddress,
        MHD_OPTION_CONNECTION_TIMEOUT, kStalledAnswerSeconds, MHD_OPTION_NOTIFY_CONNECTION, &State::onConnection,
        state.get(), MHD_OPTION_NOTIFY_COMPLETED, &State::onCompleted, state.get(), MHD_OPTION_END);
    if (!state->daemon || state->wake < 0) {
        if (state->daemon) MHD_stop_daemon(state->daemon);
        else close(fd);
        if (state->wake >= 0) close(state->wake);
        error = "an address it can listen on, got " + quoted(hostPort) + " (the HTTP server did not start)";
        return nullptr;
    }
    setDescriptorsAside(kMaxConnections);
    State* s = state.get();
    state->thread = std::thread([s] { s->serve(); });
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(state)));
}

}  // namespace kel
