#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kel {

struct HttpRequest {
    std::string_view method;  // "GET", "HEAD", ...
    std::string_view path;    // without the query
};

struct HttpAnswer {
    unsigned status = 200;
    std::string contentType;
    std::string body;
};

// A small HTTP server on a thread of its own (libmicrohttpd on epoll), for
// endpoints that the loop publishes to and never waits for. A client that has
// not sent a whole request within kRequestMs of connecting or of its last
// answer is dropped, so idle and trickling clients hold a place for a second
// at most, and no client holds up another. The handler runs on the server's
// thread, one request at a time.
class HttpServer {
public:
    static constexpr unsigned kRequestMs = 1000;
    static constexpr unsigned kMaxConnections = 128;
    // One address may hold three quarters of the places: a local process
    // that fills them leaves room for a scraper elsewhere.
    static constexpr unsigned kMaxPerAddress = 96;

    using Handler = std::function<HttpAnswer(const HttpRequest&)>;

    // Listens on one address HOST:PORT (HOST a name, an IPv4 address or an
    // IPv6 one in brackets; PORT 0 takes a free one). nullptr with the reason
    // when it is no such address, more than one, or cannot be listened on.
    static std::unique_ptr<HttpServer> listen(const std::string& hostPort, Handler handler, std::string& error);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The address as bound, HOST:PORT with the port taken.
    const std::string& address() const;

private:
    struct State;
    explicit HttpServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace kel
