#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

class HttpServer;

// A change to the run asked for from the dashboard's page.
struct DashboardControl {
    enum class Kind : uint8_t { Target, Rate, Pause, Resume, DropLink, Join, Leave, Stop };
    Kind kind = Kind::Stop;
    // Target: bots; Rate: arrivals a second; DropLink and Leave: a share of
    // the bots (0 to 1); Join: bots.
    double value = 0;
};

// A control as the page posts it: action=target&value=80. nullopt with why.
std::optional<DashboardControl> parseDashboardControl(std::string_view action, std::string_view value, std::string& why);
// "target 80 bots", "arrival rate 5/s", "drop_link 25%", "pause arrivals", ...
std::string dashboardControlText(const DashboardControl& control);

// Where the dashboard listens: an IPv4 address and a port.
struct DashboardAddress {
    uint32_t ipv4 = 0;  // host order
    uint16_t port = 0;
    bool loopback() const { return (ipv4 >> 24) == 127; }
};
// "127.0.0.1:8089", "0.0.0.0:8089", "localhost:8089"; nullopt with why.
std::optional<DashboardAddress> parseDashboardAddress(const std::string& text, std::string& why);

// The live page of a run (--web): served by an HttpServer's own thread,
// which never waits for the loop nor the loop for it. Once a second the loop
// hands over the newest point and the run's state in one short lock; the
// server keeps the whole history, streams it to each page (Server-Sent
// Events: first all of it, then each new second) and gives the loop the
// controls that were posted. Controls need the token; a page from a
// loopback address carries it, on any other address the user gives it.
class WebDashboard {
public:
    static std::unique_ptr<WebDashboard> listen(const std::string& address, const std::string& token, std::string& why);
    ~WebDashboard();
    WebDashboard(const WebDashboard&) = delete;
    WebDashboard& operator=(const WebDashboard&) = delete;

    // Once, before the first point: the columns and charts (JSON) the page
    // builds its plots from.
    void describe(std::string columns);
    // From the loop, once a second: a point (a JSON array in the order of the
    // columns) and the run's state now (a JSON object).
    void publish(std::string point, std::string state);
    // The controls posted since the last call, in order.
    std::vector<DashboardControl> takeControls();
    // The files the run wrote, served at /file/N once the run is over.
    void runIsOver(std::string state, std::vector<std::string> files);

    // Waits until every open page has been handed the last state, at most timeoutMs.
    void drain(uint64_t timeoutMs);

    std::string url() const;
    bool loopback() const;

    struct Shared;

private:
    WebDashboard(std::unique_ptr<Shared> shared, std::unique_ptr<HttpServer> server);
    std::unique_ptr<Shared> shared_;
    std::unique_ptr<HttpServer> server_;
};

// A token of 32 hex digits from the system's random numbers.
std::string drawDashboardToken();

}  // namespace kel
