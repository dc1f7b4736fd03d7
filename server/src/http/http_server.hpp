#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <functional>
#include <memory>

namespace veltra::server {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

// Answers one HTTP request. Called on one of the server's threads; must be thread-safe.
using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// Takes over the connection of a WebSocket upgrade request.
using UpgradeHandler = std::function<void(const HttpRequest&, boost::beast::tcp_stream)>;

struct Routes {
    HttpHandler http;
    UpgradeHandler upgrade;  // may be empty: upgrades are then answered as plain requests
};

// Answers the requests it claims on the connection itself, writing the response piece by piece
// (a throttled download, a body without a declared length); it owns the connection from then on.
struct StreamHandler {
    std::function<bool(const HttpRequest&)> claims;
    UpgradeHandler serve;
};

// Largest request body accepted; larger requests get 413 and nothing runs.
inline constexpr std::size_t max_request_body_bytes = std::size_t{4} * 1024 * 1024;

// What one client may hold of the server, whatever it sends. A class shares a few addresses at
// most (a school behind one router), and no browser or app opens more than a handful of
// connections to one server.
struct HttpLimits {
    // Open HTTP connections from one address; more are answered 429 and closed at once.
    // Connections upgraded to WebSockets no longer count: their services bound them per sign-in.
    std::size_t connections_per_address = 256;
    // From the moment the server waits for a request until its headers are in, then until its
    // body is in; a request that trickles in slower loses its connection.
    std::chrono::milliseconds header_time{30'000};
    std::chrono::milliseconds body_time{120'000};
};

class ConnectionCensus;

// Accepts connections on one endpoint and serves HTTP/1.1 with keep-alive.
class HttpServer {
  public:
    HttpServer(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& endpoint,
               Routes routes, StreamHandler streamed = {}, HttpLimits limits = {});
    // The bound port (useful when asked for port 0).
    [[nodiscard]] unsigned short port() const;
    void start();

  private:
    void accept();
    void admit(boost::asio::ip::tcp::socket socket);

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::shared_ptr<const Routes> routes_;
    std::shared_ptr<const StreamHandler> streamed_;
    HttpLimits limits_;
    std::shared_ptr<ConnectionCensus> census_;
};

// A response with the request's version and keep-alive, and the given status, type and body.
HttpResponse make_response(const HttpRequest& request, boost::beast::http::status status,
                           std::string_view content_type, std::string body);

}  // namespace veltra::server
