#pragma once

// A client of the board connection and a fixture that runs the server's HTTP listener with
// the board hub in this process, on a real socket.
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <thread>

#include "board_fixture.hpp"
#include "boards/collab_http.hpp"
#include "boards/collab_hub.hpp"
#include "http/http_server.hpp"

namespace veltra::server::testing {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using KindCase = pb::ServerFrame::KindCase;

inline constexpr std::chrono::seconds patience{10};

// A client of /edu/collab. Every wait is bounded so that a silent server fails the test
// instead of hanging it.
class BoardSocket {
  public:
    BoardSocket(unsigned short port, const std::vector<std::string>& protocols) : ws_(io_) {
        asio::ip::tcp::resolver resolver(io_);
        beast::get_lowest_layer(ws_).connect(
            *resolver.resolve("127.0.0.1", std::to_string(port)).begin());
        std::string offered;
        for (const auto& protocol : protocols) {
            offered += (offered.empty() ? "" : ", ") + protocol;
        }
        ws_.set_option(websocket::stream_base::decorator([offered](websocket::request_type& req) {
            req.set(beast::http::field::sec_websocket_protocol, offered);
        }));
        beast::error_code result;
        ws_.async_handshake(response_, "127.0.0.1", "/edu/collab",
                            [&](beast::error_code ec) { result = ec; });
        wait();
        accepted_ = !result;
        ws_.binary(true);
    }

    [[nodiscard]] bool accepted() const { return accepted_; }
    [[nodiscard]] std::string chosen_protocol() const {
        return std::string(response_[beast::http::field::sec_websocket_protocol]);
    }

    void send(const pb::ClientFrame& frame) { send_bytes(frame.SerializeAsString()); }
    void send_bytes(const std::string& bytes) {
        beast::error_code result;
        ws_.async_write(asio::buffer(bytes),
                        [&](beast::error_code ec, std::size_t) { result = ec; });
        wait();
    }
    void hello(const std::string& board_id, std::uint32_t version = 1) {
        pb::ClientFrame frame;
        frame.mutable_hello()->set_proto_version(version);
        frame.mutable_hello()->set_board_id(board_id);
        send(frame);
    }
    void op(const pb::Op& op) {
        pb::ClientFrame frame;
        *frame.mutable_op() = op;
        send(frame);
    }

    // The next frame, heartbeats included; none once the socket closed.
    std::optional<pb::ServerFrame> any_frame() {
        bool done = false;
        beast::error_code result;
        ws_.async_read(buffer_, [&](beast::error_code ec, std::size_t) {
            result = ec;
            done = true;
        });
        wait();
        if (!done || result) return std::nullopt;
        pb::ServerFrame frame;
        EXPECT_TRUE(frame.ParseFromString(beast::buffers_to_string(buffer_.data())));
        buffer_.consume(buffer_.size());
        return frame;
    }
    // The next frame other than a heartbeat. Heartbeats keep coming while nothing else does,
    // so the wait as a whole has a deadline too.
    std::optional<pb::ServerFrame> next() {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (auto frame = any_frame()) {
            if (!frame->has_heartbeat()) return frame;
            if (past(deadline, "only heartbeats came")) break;
        }
        return std::nullopt;
    }
    // Reads up to the close: the code, and the code of the Close frame sent before it.
    std::pair<int, int> close_codes() {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        int announced = 0;
        while (auto frame = any_frame()) {
            if (frame->has_close()) announced = static_cast<int>(frame->close().code());
            if (past(deadline, "the server did not close")) break;
        }
        return {static_cast<int>(ws_.reason().code), announced};
    }

  private:
    static bool past(std::chrono::steady_clock::time_point deadline, const char* failure) {
        if (std::chrono::steady_clock::now() < deadline) return false;
        ADD_FAILURE() << failure;
        return true;
    }
    void wait() {
        io_.restart();
        io_.run_for(patience);
        if (!io_.stopped()) {
            ADD_FAILURE() << "the server did not answer in time";
            beast::get_lowest_layer(ws_).socket().close();
            io_.restart();
            io_.run();
        }
    }

    asio::io_context io_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    websocket::response_type response_;
    bool accepted_ = false;
};

using Socket = std::unique_ptr<BoardSocket>;

class CollabSocketTest : public BoardFixture {
  protected:
    void SetUp() override {
        BoardFixture::SetUp();
        start_server({});
    }
    void TearDown() override {
        stop_server();
        BoardFixture::TearDown();
    }

  public:  // also for the tables of cases
    // Each server gets its own io_context, so that nothing of a stopped one runs again.
    void start_server(const CollabLimits& limits) {
        io_ = std::make_unique<asio::io_context>();
        hub_ = std::make_unique<CollabHub>(
            *boards_, *accounts_, [this] { return mono_ms_.load(); }, limits);
        server_ = std::make_unique<HttpServer>(
            *io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0),
            Routes{[this](const HttpRequest& request) {
                       return answer_collab_http(request, *boards_, *accounts_);
                   },
                   [this](const HttpRequest& request, beast::tcp_stream stream) {
                       hub_->accept(request, std::move(stream));
                   }});
        server_->start();
        work_.emplace(io_->get_executor());
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_->run(); });
    }
    void stop_server() {
        work_.reset();
        io_->stop();
        threads_.clear();
        server_.reset();
        hub_.reset();
        io_.reset();
    }

    [[nodiscard]] Socket open(const std::vector<std::string>& protocols) const {
        return std::make_unique<BoardSocket>(server_->port(), protocols);
    }
    Socket socket_for(const std::string& account_id) {
        return open({"bearer." + token_for(account_id), CollabHub::protocol});
    }
    // A connection of the account that said Hello to `board_id`.
    Socket said_hello(const std::string& account_id, const std::string& board_id) {
        auto socket = socket_for(account_id);
        socket->hello(board_id);
        return socket;
    }
    // A greeted connection to `board_id`; the greeting is checked and consumed.
    Socket greeted(const std::string& account_id, const std::string& board_id) {
        auto socket = said_hello(account_id, board_id);
        const auto greeting = socket->next();
        EXPECT_TRUE(greeting && greeting->has_hello_ok());
        return socket;
    }

    std::atomic<std::int64_t> mono_ms_{1'000'000};
    std::unique_ptr<asio::io_context> io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::unique_ptr<CollabHub> hub_;
    std::unique_ptr<HttpServer> server_;
    std::vector<std::jthread> threads_;
};

}  // namespace veltra::server::testing
