#include "http/http_server.hpp"

#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

namespace veltra::server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

constexpr std::chrono::seconds idle_timeout{60};

// One connection: reads requests one after another and answers each in turn.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(tcp::socket socket, std::shared_ptr<const Routes> routes,
               std::shared_ptr<const StreamHandler> streamed)
        : stream_(std::move(socket)), routes_(std::move(routes)), streamed_(std::move(streamed)) {}

    void start() { read(); }

  private:
    void read() {
        parser_.emplace();
        parser_->body_limit(max_request_body_bytes);
        stream_.expires_after(idle_timeout);
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        if (ec == http::error::body_limit) {
            HttpRequest request;
            write(make_response(request, http::status::payload_too_large, "text/plain",
                                "yêu cầu quá lớn"),
                  false);
            return;
        }
        if (ec) return;  // closed, timed out or malformed: drop the connection
        if (beast::websocket::is_upgrade(parser_->get()) && routes_->upgrade) {
            stream_.expires_never();
            routes_->upgrade(parser_->release(), std::move(stream_));
            return;
        }
        if (streamed_->claims && streamed_->claims(parser_->get())) {
            stream_.expires_never();
            streamed_->serve(parser_->release(), std::move(stream_));
            return;
        }
        const HttpRequest& request = parser_->get();
        write(routes_->http(request), request.keep_alive());
    }

    void write(HttpResponse response, bool keep_alive) {
        response.keep_alive(keep_alive);
        response.prepare_payload();
        auto shared = std::make_shared<HttpResponse>(std::move(response));
        http::async_write(
            stream_, *shared,
            [self = shared_from_this(), shared, keep_alive](beast::error_code ec, std::size_t) {
                if (ec || !keep_alive) {
                    beast::error_code ignored;
                    self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                    return;
                }
                self->read();
            });
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<const Routes> routes_;
    std::shared_ptr<const StreamHandler> streamed_;
};

}  // namespace

HttpServer::HttpServer(boost::asio::io_context& io, const tcp::endpoint& endpoint, Routes routes,
                       StreamHandler streamed)
    : io_(io),
      acceptor_(io, endpoint),
      routes_(std::make_shared<const Routes>(std::move(routes))),
      streamed_(std::make_shared<const StreamHandler>(std::move(streamed))) {}

unsigned short HttpServer::port() const {
    return acceptor_.local_endpoint().port();
}

void HttpServer::start() {
    accept();
}

void HttpServer::accept() {
    acceptor_.async_accept(
        boost::asio::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
            if (!ec) {
                std::make_shared<Connection>(std::move(socket), routes_, streamed_)->start();
            }
            accept();
        });
}

HttpResponse make_response(const HttpRequest& request, http::status status,
                           std::string_view content_type, std::string body) {
    HttpResponse response{status, request.version()};
    response.set(http::field::server, "veltra-devserver");
    response.set(http::field::content_type, content_type);
    response.body() = std::move(body);
    return response;
}

}  // namespace veltra::server
