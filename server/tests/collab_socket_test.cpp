// The board connection over a real WebSocket against the server's HTTP listener in this
// process: greetings, close codes, fan-out in seq order, the operation rate and live frames.
// The hub's monotonic clock is the test's, so rates are driven without waiting.
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <thread>

#include "accounts/credentials.hpp"
#include "board_fixture.hpp"
#include "boards/collab_http.hpp"
#include "boards/collab_hub.hpp"
#include "http/http_server.hpp"

namespace veltra::server::testing {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using KindCase = pb::ServerFrame::KindCase;

constexpr std::chrono::seconds patience{10};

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

    void send(const pb::ClientFrame& frame) {
        const std::string bytes = frame.SerializeAsString();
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
    // The next frame other than a heartbeat.
    std::optional<pb::ServerFrame> next() {
        while (auto frame = any_frame()) {
            if (!frame->has_heartbeat()) return frame;
        }
        return std::nullopt;
    }
    // Reads up to the close: the code, and the code of the Close frame sent before it.
    std::pair<int, int> close_codes() {
        int announced = 0;
        while (auto frame = any_frame()) {
            if (frame->has_close()) announced = static_cast<int>(frame->close().code());
        }
        return {static_cast<int>(ws_.reason().code), announced};
    }

  private:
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

TEST_F(CollabSocketTest, TheGreetingCarriesHeadAndRights) {
    control("board-grant", {{"sessionId", open_class}, {"accountId", student_id}});
    const struct {
        const char* account;
        bool can_write;
        bool teacher;
    } cases[] = {{teacher_id, true, true}, {student_id, true, false}, {classmate_id, false, false}};
    for (const auto& row : cases) {
        auto socket = socket_for(row.account);
        ASSERT_TRUE(socket->accepted());
        EXPECT_EQ(socket->chosen_protocol(), CollabHub::protocol);
        socket->hello(class_board_);
        const auto greeting = socket->next().value();
        ASSERT_TRUE(greeting.has_hello_ok()) << row.account;
        const auto& hello = greeting.hello_ok();
        EXPECT_EQ(hello.head_seq(), 2U) << row.account;
        EXPECT_EQ(hello.can_write(), row.can_write) << row.account;
        EXPECT_EQ(hello.is_teacher(), row.teacher) << row.account;
        EXPECT_EQ(hello.current_page_id(), first_page_);
        EXPECT_EQ(hello.perm().writers_size(), 1);
        EXPECT_EQ(hello.perm().version(), 1U);
        EXPECT_TRUE(hello.has_server_now());
    }
}

TEST_F(CollabSocketTest, AnUpgradeWithoutTheBoardProtocolIsRefused) {
    auto socket = open({"bearer." + token_for(student_id)});
    EXPECT_FALSE(socket->accepted());
}

TEST_F(CollabSocketTest, EveryCloseCodeWithItsCloseFrame) {
    const struct {
        const char* name;
        std::function<Socket(CollabSocketTest&)> open;
        int code;
    } cases[] = {
        {"no sign-in", [](CollabSocketTest& t) { return t.open({CollabHub::protocol}); }, 4401},
        {"a signed-out session",
         [](CollabSocketTest& t) {
             const auto token = t.token_for(student_id);
             t.sql("UPDATE sign_in_sessions SET revoked_reason = 'LOGOUT'");
             return t.open({"bearer." + token, CollabHub::protocol});
         },
         4401},
        {"unknown protocol version",
         [](CollabSocketTest& t) {
             auto socket = t.socket_for(student_id);
             socket->hello(t.class_board_, 2);
             return socket;
         },
         1002},
        {"no such board",
         [](CollabSocketTest& t) {
             auto socket = t.socket_for(student_id);
             socket->hello("nope");
             return socket;
         },
         4404},
        {"a student removed from the room",
         [](CollabSocketTest& t) {
             t.sql(
                 "INSERT INTO removals (class_session_id, account_id, removed_at) "
                 "VALUES (?1, ?2, 0)",
                 {open_class, student_id});
             return t.said_hello(student_id, t.class_board_);
         },
         4404},
        {"somebody else's workspace",
         [](CollabSocketTest& t) { return t.said_hello(classmate_id, t.workspace_); }, 4403},
        {"a student of another class",
         [](CollabSocketTest& t) { return t.said_hello(outsider_id, t.class_board_); }, 4403},
        {"a student asking to watch the lesson",
         [](CollabSocketTest& t) {
             auto socket = t.socket_for(student_id);
             pb::ClientFrame frame;
             frame.mutable_hello()->set_proto_version(1);
             frame.mutable_hello()->set_board_id(t.class_board_);
             frame.mutable_hello()->set_watch_session_id(open_class);
             socket->send(frame);
             return socket;
         },
         4403},
        {"operations far above the rate",
         [](CollabSocketTest& t) {
             auto socket = t.greeted(teacher_id, t.class_board_);
             for (int i = 0; i < 120; ++i)
                 socket->op(add_stroke(t.first_page_, "f" + std::to_string(i)));
             return socket;
         },
         1008},
    };
    for (const auto& row : cases) {
        auto socket = row.open(*this);
        const auto [code, announced] = socket->close_codes();
        EXPECT_EQ(code, row.code) << row.name;
        EXPECT_EQ(announced, row.code) << row.name;
        sql("DELETE FROM removals");
    }
}

TEST_F(CollabSocketTest, ASocketThatNeverGreetsIsClosedAsIdle) {
    stop_server();
    CollabLimits impatient;
    impatient.greeting_ms = 50;
    start_server(impatient);
    auto socket = socket_for(student_id);
    EXPECT_EQ(socket->close_codes(), std::make_pair(1008, 1008));
}

TEST_F(CollabSocketTest, ARevokedSessionIsClosedWhileConnected) {
    const auto token = token_for(student_id);
    auto socket = open({"bearer." + token, CollabHub::protocol});
    socket->hello(class_board_);
    ASSERT_TRUE(socket->next().value().has_hello_ok());
    hub_->revoke({credential_digest(token)}, "PASSWORD_RESET");
    EXPECT_EQ(socket->close_codes(), std::make_pair(4401, 4401));
}

TEST_F(CollabSocketTest, ASenderThatCannotKeepUpIsClosedWithOverflow) {
    stop_server();
    CollabLimits tight;
    tight.outbox_max_frames = 1;  // the greeting and the first heartbeat cannot both wait
    start_server(tight);
    auto socket = socket_for(student_id);
    socket->hello(class_board_);
    EXPECT_EQ(socket->close_codes().first, 1013);
}

TEST_F(CollabSocketTest, CommitsReachEveryConnectionInSeqOrder) {
    control("board-grant", {{"sessionId", open_class}, {"accountId", student_id}});
    auto teacher = greeted(teacher_id, class_board_);
    auto student = greeted(student_id, class_board_);
    const auto stroke = add_stroke(first_page_, "s1");
    student->op(stroke);
    // The sender hears its Ack before the broadcast of its own operation.
    const auto ack = student->next().value();
    ASSERT_TRUE(ack.has_ack());
    teacher->op(add_stroke(first_page_, "t1"));

    // Both connections see both commits, in order.
    std::vector<std::uint64_t> seen_by_student;
    std::vector<std::uint64_t> seen_by_teacher;
    while (seen_by_student.size() < 2) {
        const auto frame = student->next().value();
        if (frame.has_op_broadcast()) seen_by_student.push_back(frame.op_broadcast().seq());
    }
    while (seen_by_teacher.size() < 2) {
        const auto frame = teacher->next().value();
        if (frame.has_op_broadcast()) seen_by_teacher.push_back(frame.op_broadcast().seq());
    }
    EXPECT_EQ(seen_by_student, (std::vector<std::uint64_t>{3, 4}));
    EXPECT_EQ(seen_by_teacher, seen_by_student);

    // A re-sent operation is answered again with its seq and commits nothing new.
    student->op(stroke);
    const auto again = student->next().value();
    ASSERT_TRUE(again.has_ack());
    EXPECT_EQ(again.ack().seq(), ack.ack().seq());

    // The heartbeat carries the head of what this connection was sent.
    for (auto frame = student->any_frame(); frame; frame = student->any_frame()) {
        if (frame->has_heartbeat()) {
            EXPECT_EQ(frame->heartbeat().head_seq(), 4U);
            EXPECT_EQ(frame->heartbeat().perm_version(), 1U);
            break;
        }
    }
}

// The client sends 40 operations at once and then 40 per second; a reconnect flush of a long
// queue keeps that pace for as long as it lasts. Both ways of keeping it pass the server's rate.
TEST_F(CollabSocketTest, TheClientsFlushPaceIsNeverClosed) {
    const struct {
        const char* name;
        int batch;         // operations sent together
        std::int64_t gap;  // clock milliseconds between batches
    } paces[] = {{"one every 25 ms", 1, 25}, {"40 together every second", 40, 1000}};
    for (const auto& pace : paces) {
        auto socket = greeted(teacher_id, class_board_);
        int sent = 0;
        // Sends `count` operations and waits for their Acks, so the server has spent its
        // tokens before the clock moves on.
        const auto flush = [&](int count) {
            for (int i = 0; i < count; ++i) {
                socket->op(
                    add_stroke(first_page_, std::string(pace.name) + std::to_string(sent++)));
            }
            for (int acks = 0; acks < count;) {
                const auto frame = socket->next();
                ASSERT_TRUE(frame && !frame->has_close()) << pace.name << ": closed after " << sent;
                if (frame->has_ack()) ++acks;
            }
        };
        flush(40);
        for (std::int64_t elapsed = 0; elapsed < 5000; elapsed += pace.gap) {
            mono_ms_ += pace.gap;
            flush(pace.batch);
        }
        EXPECT_EQ(sent, 240) << pace.name;
    }
}

TEST_F(CollabSocketTest, LiveStrokesAreRelayedAndCancelled) {
    control("board-grant", {{"sessionId", open_class}, {"accountId", student_id}});
    auto teacher = greeted(teacher_id, class_board_);
    auto student = greeted(student_id, class_board_);
    auto classmate = greeted(classmate_id, class_board_);

    pb::ClientFrame progress;
    auto& stroke = *progress.mutable_stroke_progress();
    stroke.set_stroke_id("live-1");
    stroke.set_page_id(first_page_);
    stroke.add_points(10);
    stroke.add_points(20);
    stroke.set_uid("forged");
    student->send(progress);
    // A reader without writing rights cannot draw live.
    classmate->send(progress);
    // An oversized frame is dropped.
    pb::ClientFrame huge = progress;
    huge.mutable_stroke_progress()->set_stroke_id("live-huge");
    for (int i = 0; i < 2000; ++i) huge.mutable_stroke_progress()->add_points(100000);
    student->send(huge);

    const auto relayed = teacher->next().value();
    ASSERT_TRUE(relayed.has_stroke_progress());
    EXPECT_EQ(relayed.stroke_progress().stroke_id(), "live-1");
    EXPECT_EQ(relayed.stroke_progress().uid(), student_id);

    // Its AddObject is refused (another page): the live stroke disappears everywhere.
    teacher->op(add_page("p2", 1));
    auto on_other_page = add_stroke("p2", "live-1");
    student->op(on_other_page);
    for (auto frame = teacher->next(); frame; frame = teacher->next()) {
        ASSERT_FALSE(frame->has_stroke_progress()) << "a dropped frame was relayed";
        if (frame->has_stroke_cancel()) {
            EXPECT_EQ(frame->stroke_cancel().stroke_id(), "live-1");
            break;
        }
    }
}

TEST_F(CollabSocketTest, WithdrawnRightsCancelTheStrokeUnderWay) {
    control("board-grant", {{"sessionId", open_class}, {"accountId", student_id}});
    auto teacher = greeted(teacher_id, class_board_);
    auto student = greeted(student_id, class_board_);
    pb::ClientFrame progress;
    progress.mutable_stroke_progress()->set_stroke_id("live-2");
    progress.mutable_stroke_progress()->set_page_id(first_page_);
    student->send(progress);
    ASSERT_TRUE(teacher->next().value().has_stroke_progress());

    control("board-grant",
            {{"sessionId", open_class}, {"accountId", student_id}, {"allow", false}});
    bool told = false;
    while (!told) {
        const auto frame = student->next().value();
        if (frame.has_perm_changed()) {
            EXPECT_FALSE(frame.perm_changed().can_write());
            EXPECT_EQ(frame.perm_changed().perm().actor_uid(), teacher_id);
            told = true;
        }
    }
    for (auto frame = teacher->next(); frame; frame = teacher->next()) {
        if (frame->has_stroke_cancel()) {
            EXPECT_EQ(frame->stroke_cancel().stroke_id(), "live-2");
            break;
        }
    }
}

TEST_F(CollabSocketTest, HistoryOverTheListener) {
    // The HTTP endpoints answer on the same listener as the sockets.
    asio::io_context io;
    beast::tcp_stream stream(io);
    asio::ip::tcp::resolver resolver(io);
    stream.connect(*resolver.resolve("127.0.0.1", std::to_string(server_->port())).begin());
    HttpRequest request{beast::http::verb::get, "/edu/collab/boards/" + class_board_ + "/ops", 11};
    request.set(beast::http::field::host, "127.0.0.1");
    request.set("X-Requested-With", "veltra");
    request.set(beast::http::field::authorization, "Bearer " + token_for(student_id));
    beast::http::write(stream, request);
    beast::flat_buffer buffer;
    HttpResponse response;
    beast::http::read(stream, buffer, response);
    ASSERT_EQ(response.result_int(), 200U);
    pb::GetOpsResponse ops;
    ASSERT_TRUE(ops.ParseFromString(response.body()));
    EXPECT_EQ(ops.head_seq(), 1U);
    ASSERT_EQ(ops.ops_size(), 1);
    EXPECT_EQ(ops.ops(0).op().add_page().page_id(), first_page_);
}

}  // namespace
}  // namespace veltra::server::testing
