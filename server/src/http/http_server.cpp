/*
 * Runs an HTTP/1.1 server on Boost.Beast: HttpServer accepts each socket on its own strand and
 * asks a shared ConnectionCensus for a per-address lease. With a lease, the socket goes to a
 * Connection; without one, it goes to BusyRefusal, which answers 429. A Connection loops through
 * read, route and write while keep-alive holds, or hands the stream to the upgrade or stream
 * handler. Leases live inside Connection objects, so a client's count drops only when its
 * Connection is destroyed, once no pending operation holds it.
 */
#include "http/http_server.hpp"

#include <array>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <map>
#include <mutex>
#include <optional>

namespace veltra::server {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

// The open HTTP connections of each client address.
class ConnectionCensus : public std::enable_shared_from_this<ConnectionCensus> {
  public:
    // Counts one connection from its creation to its end.
    class Lease {
      public:
        Lease(std::shared_ptr<ConnectionCensus> census, boost::asio::ip::address address)
            : census_(std::move(census)), address_(std::move(address)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        // Moving leaves the source's census_ null, so only the last owner's destructor calls
        // leave.
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = default;
        ~Lease() {
            if (census_) census_->leave(address_);
        }

      private:
        std::shared_ptr<ConnectionCensus> census_;
        boost::asio::ip::address address_;
    };

    explicit ConnectionCensus(std::size_t per_address) : per_address_(per_address) {}

    // A lease for one more connection from `address`, or none when it already holds its share.
    std::optional<Lease> enter(const boost::asio::ip::address& address) {
        const std::lock_guard lock(mutex_);
        // operator[] creates a zero count for a new address, and leave erases the entry again at
        // zero, so the map holds only addresses with open connections.
        std::size_t& open = open_[address];
        // With per_address 256, the 257th simultaneous connection from one address is refused
        // until one of the first 256 ends.
        if (open >= per_address_) return std::nullopt;
        ++open;
        // The lease keeps the census alive through shared_from_this, so the census must be owned
        // by a shared_ptr, as HttpServer's census_ is.
        return std::optional<Lease>(std::in_place, shared_from_this(), address);
    }

  private:
    void leave(const boost::asio::ip::address& address) {
        const std::lock_guard lock(mutex_);
        const auto found = open_.find(address);
        if (--found->second == 0) open_.erase(found);
    }

    const std::size_t per_address_;
    std::mutex mutex_;
    std::map<boost::asio::ip::address, std::size_t> open_;
};

namespace {

// Answers 429 to a connection beyond its address's share, then closes it once the client has
// stopped sending: closing with its request still unread would reset the connection and lose
// the answer.
class BusyRefusal : public std::enable_shared_from_this<BusyRefusal> {
  public:
    // The deadline set here covers the write and the whole drain, since nothing resets it; 11 is
    // the HTTP/1.1 version.
    BusyRefusal(tcp::socket socket, std::chrono::milliseconds deadline)
        : stream_(std::move(socket)), response_{http::status::too_many_requests, 11} {
        stream_.expires_after(deadline);
        response_.set(http::field::server, "veltra-devserver");
        response_.set(http::field::content_type, "text/plain; charset=utf-8");
        response_.body() = "quá nhiều kết nối từ một địa chỉ";
        response_.keep_alive(false);
        response_.prepare_payload();
    }

    void start() {
        http::async_write(stream_, response_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              // After a failed write the handler returns, the last reference
                              // drops, and the socket closes.
                              if (ec) return;
                              beast::error_code ignored;
                              // Half-closing the send side marks the answer complete, while the
                              // client's remaining data can still be read and thrown away.
                              self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                              self->drain();
                          });
    }

  private:
    void drain() {
        stream_.async_read_some(boost::asio::buffer(discarded_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    // Reading repeats until EOF, an error or the deadline; after
                                    // that, no handler holds self, and the object and its socket
                                    // go away.
                                    if (!ec) self->drain();
                                });
    }

    beast::tcp_stream stream_;
    HttpResponse response_;
    std::array<char, 1024> discarded_{};
};

// One connection: reads requests one after another and answers each in turn.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(tcp::socket socket, ConnectionCensus::Lease lease, const HttpLimits& limits,
               std::shared_ptr<const Routes> routes, std::shared_ptr<const StreamHandler> streamed)
        : stream_(std::move(socket)),
          lease_(std::move(lease)),
          limits_(limits),
          routes_(std::move(routes)),
          streamed_(std::move(streamed)) {}

    void start() { read(); }

  private:
    // The headers must arrive within one deadline and the body within another, so a client that
    // trickles a request in byte by byte cannot keep the connection for ever.
    void read() {
        // A Beast parser serves one message, so each request gets a fresh one. buffer_ persists,
        // so bytes of a following pipelined request that were already read are kept.
        parser_.emplace();
        // A body over 4 MiB makes the read fail with body_limit, which on_read answers with 413.
        parser_->body_limit(max_request_body_bytes);
        stream_.expires_after(limits_.header_time);
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) return self->on_read(ec);
                // The body deadline starts only once the headers are in; with the default limits,
                // that is 30 s for the headers and then 120 s more for the body.
                self->stream_.expires_after(self->limits_.body_time);
                http::async_read(
                    self->stream_, self->buffer_, *self->parser_,
                    [self](beast::error_code read_ec, std::size_t) { self->on_read(read_ec); });
            });
    }

    void on_read(beast::error_code ec) {
        if (ec == http::error::body_limit) {
            // The parser's request is incomplete here, so an empty request supplies the version.
            // The connection closes after the 413 because the rest of the body was never read.
            HttpRequest request;
            write(make_response(request, http::status::payload_too_large, "text/plain",
                                "yêu cầu quá lớn"),
                  false);
            return;
        }
        if (ec) return;  // closed, timed out or malformed: drop the connection
        // Upgrades are checked before stream claims; with no upgrade handler, an upgrade request
        // falls through and is routed as a plain request.
        if (beast::websocket::is_upgrade(parser_->get()) && routes_->upgrade) {
            // expires_never stops this stream's timer from closing a connection the handler now
            // owns, and release moves the message out of the parser.
            stream_.expires_never();
            routes_->upgrade(parser_->release(), std::move(stream_));
            // Returning with no pending operation lets this Connection, and its census lease, be
            // destroyed, so handed-off connections stop counting against their address.
            return;
        }
        if (streamed_->claims && streamed_->claims(parser_->get())) {
            stream_.expires_never();
            streamed_->serve(parser_->release(), std::move(stream_));
            return;
        }
        const HttpRequest& request = parser_->get();
        // The client's keep-alive decides whether another request is read after this answer.
        write(routes_->http(request), request.keep_alive());
    }

    void write(HttpResponse response, bool keep_alive) {
        response.keep_alive(keep_alive);
        response.prepare_payload();
        // async_write needs the response until it completes, so the response lives on the heap and
        // the handler's copy of shared keeps it alive.
        auto shared = std::make_shared<HttpResponse>(std::move(response));
        http::async_write(
            stream_, *shared,
            [self = shared_from_this(), shared, keep_alive](beast::error_code ec, std::size_t) {
                // After an error or a final response, the send side is shut down, and the
                // Connection ends once this handler returns.
                if (ec || !keep_alive) {
                    beast::error_code ignored;
                    self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                    return;
                }
                self->read();
            });
    }

    beast::tcp_stream stream_;
    ConnectionCensus::Lease lease_;
    const HttpLimits limits_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<const Routes> routes_;
    std::shared_ptr<const StreamHandler> streamed_;
};

}  // namespace

HttpServer::HttpServer(boost::asio::io_context& io, const tcp::endpoint& endpoint, Routes routes,
                       StreamHandler streamed, HttpLimits limits)
    : io_(io),
      acceptor_(io, endpoint),
      routes_(std::make_shared<const Routes>(std::move(routes))),
      streamed_(std::make_shared<const StreamHandler>(std::move(streamed))),
      limits_(limits),
      census_(std::make_shared<ConnectionCensus>(limits.connections_per_address)) {}

unsigned short HttpServer::port() const {
    return acceptor_.local_endpoint().port();
}

void HttpServer::start() {
    accept();
}

// Each accepted socket gets its own strand, so one connection's handlers never run concurrently,
// even with several threads running io. The loop re-arms after every completion, errors included.
void HttpServer::accept() {
    acceptor_.async_accept(boost::asio::make_strand(io_),
                           [this](beast::error_code ec, tcp::socket socket) {
                               if (!ec) admit(std::move(socket));
                               accept();
                           });
}

void HttpServer::admit(tcp::socket socket) {
    beast::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec) return;  // already gone
    auto lease = census_->enter(peer.address());
    if (!lease) {
        // The refusal's whole life, write and drain, is bounded by the header deadline.
        std::make_shared<BusyRefusal>(std::move(socket), limits_.header_time)->start();
        return;
    }
    std::make_shared<Connection>(std::move(socket), std::move(*lease), limits_, routes_, streamed_)
        ->start();
}

// Only the version comes from the request; for responses that pass through Connection::write, that
// method sets keep-alive and the content length.
HttpResponse make_response(const HttpRequest& request, http::status status,
                           std::string_view content_type, std::string body) {
    HttpResponse response{status, request.version()};
    response.set(http::field::server, "veltra-devserver");
    response.set(http::field::content_type, content_type);
    response.body() = std::move(body);
    return response;
}

}  // namespace veltra::server
