#include <gtest/gtest.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "http/http_server.hpp"

namespace veltra::server {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using std::chrono::milliseconds;

constexpr std::string_view get_and_close = "GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";

// A real server on a loopback port with the given limits, on its own thread, and clients that
// may come from any loopback address (127.0.0.2 stands for another machine).
class LimitedServer {
  public:
    explicit LimitedServer(HttpLimits limits)
        : server_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0),
                  Routes{[](const HttpRequest& request) {
                             return make_response(request, http::status::ok, "text/plain", "ok");
                         },
                         {}},
                  {}, limits) {
        server_.start();
        thread_ = std::jthread([this] { io_.run(); });
    }
    LimitedServer(const LimitedServer&) = delete;
    LimitedServer& operator=(const LimitedServer&) = delete;
    LimitedServer(LimitedServer&&) = delete;
    LimitedServer& operator=(LimitedServer&&) = delete;
    ~LimitedServer() { io_.stop(); }

    tcp::socket connect(const char* from = "127.0.0.1") {
        tcp::socket socket(client_io_);
        socket.open(tcp::v4());
        socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_.port()));
        return socket;
    }

    // Everything the server sends until it closes the connection. The wait is bounded only so
    // that a server that never closes fails the test instead of hanging it.
    std::string read_to_end(tcp::socket& socket) {
        std::string received;
        boost::system::error_code ended;
        asio::async_read(socket, asio::dynamic_buffer(received),
                         [&ended](boost::system::error_code ec, std::size_t) { ended = ec; });
        client_io_.restart();
        client_io_.run_for(std::chrono::seconds(20));
        EXPECT_EQ(ended, boost::system::error_code(asio::error::eof));
        return received;
    }

    std::string get_from(const char* address) {
        auto socket = connect(address);
        asio::write(socket, asio::buffer(get_and_close));
        return read_to_end(socket);
    }

    // A connection that ended frees its place a moment later, once the server has seen it end.
    bool served_again_from(const char* address) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (get_from(address).starts_with("HTTP/1.1 200")) return true;
        }
        return false;
    }

  private:
    asio::io_context io_;
    HttpServer server_;
    asio::io_context client_io_;
    std::jthread thread_;
};

TEST(HttpLimits, RefusesConnectionsBeyondOneAddressShareWithoutTouchingOthers) {
    LimitedServer server({.connections_per_address = 2});
    auto held = server.connect();
    auto also_held = server.connect();
    auto refused = server.connect();
    EXPECT_TRUE(server.read_to_end(refused).starts_with("HTTP/1.1 429")) << "third, one address";
    EXPECT_TRUE(server.get_from("127.0.0.2").starts_with("HTTP/1.1 200")) << "another address";

    asio::write(held, asio::buffer(get_and_close));
    EXPECT_TRUE(server.read_to_end(held).starts_with("HTTP/1.1 200")) << "held connection";
    EXPECT_TRUE(server.served_again_from("127.0.0.1"));
}

TEST(HttpLimits, DropsRequestsThatTrickleInAndKeepsServingOthers) {
    LimitedServer server({.connections_per_address = 2,
                          .header_time = milliseconds(300),
                          .body_time = milliseconds(300)});
    const std::string_view unfinished[] = {
        "",                                                             // nothing after connecting
        "GET / HTTP/1.1\r\nHost: a\r\n",                                // headers never end
        "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\nabc",  // body never ends
    };
    for (const auto start : unfinished) {
        auto slow = server.connect();
        asio::write(slow, asio::buffer(start));
        EXPECT_TRUE(server.get_from("127.0.0.2").starts_with("HTTP/1.1 200")) << start;
        EXPECT_EQ(server.read_to_end(slow), "") << start;
    }
    EXPECT_TRUE(server.served_again_from("127.0.0.1"));
}

}  // namespace
}  // namespace veltra::server
