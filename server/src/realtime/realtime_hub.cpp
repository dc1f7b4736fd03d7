/*
 * Runs each channel WebSocket as an RtConnection whose work is posted to its own executor, while
 * the hub keeps weak pointers to the connections that passed sign-in. After the handshake a
 * connection joins the hub and loops reading frames: watch and unwatch change the sessions it
 * follows, and ping gets a pong. A delivery snapshots the live list under the hub mutex and posts
 * the notice to each connection. The connection filters it by watched session and audience, then
 * queues it. Frames are written one at a time, and a queue that grows too large drops the socket.
 */
#include "realtime/realtime_hub.hpp"

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <set>

#include "accounts/socket_sign_in.hpp"
#include "http/client_json.hpp"

namespace veltra::server {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using nlohmann::json;

namespace {

// Largest incoming message; a bigger one makes the pending read fail, and the read handler then
// removes the socket from the hub.
constexpr std::size_t max_frame_bytes = std::size_t{64} * 1024;

}  // namespace

// One socket of the channel. Everything it does runs on its own strand.
class RtConnection : public std::enable_shared_from_this<RtConnection> {
  public:
    RtConnection(RealtimeHub& hub, beast::tcp_stream stream) : hub_(hub), ws_(std::move(stream)) {}

    void start(const HttpRequest& request);
    void close(std::uint16_t code, std::string reason);
    // Sends `notice` from any thread, when this socket watches `session_id` (empty: any) and
    // belongs to `audience`.
    void offer(const std::string& session_id, const json& notice, const NoticeAudience& audience);
    [[nodiscard]] const std::string& token_digest() const { return token_digest_; }

  private:
    void authenticate(const std::vector<std::string>& protocols);
    void on_accepted();
    void read();
    void handle(const std::string& text);
    void send(const json& notice);
    void write_next();

    RealtimeHub& hub_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    // Serialized frames waiting to go out; the front one is the frame being written, and it is
    // popped only after its write completes.
    std::deque<std::string> outbox_;
    std::size_t outbox_bytes_ = 0;
    std::string account_id_;
    std::string device_id_;
    std::string token_digest_;
    std::string scope_session_id_;  // a join-link sign-in may only watch its own class
    std::string refusal_;           // set when the sign-in is missing or revoked: close with 4401
    std::set<std::string> watched_;
    // Set once a close has started; it stops further writes and makes later close calls do
    // nothing.
    bool closing_ = false;
};

void RtConnection::authenticate(const std::vector<std::string>& protocols) {
    auto sign_in = socket_sign_in(hub_.accounts_, protocols);
    account_id_ = std::move(sign_in.account_id);
    device_id_ = std::move(sign_in.device_id);
    token_digest_ = std::move(sign_in.token_digest);
    scope_session_id_ = std::move(sign_in.scope_session_id);
    refusal_ = std::move(sign_in.refusal);
}

void RtConnection::start(const HttpRequest& request) {
    // Sign-in is decided before the handshake but acted on only after it, so even a refused client
    // receives a proper close frame with its code.
    authenticate(offered_protocols(request));
    // Only the channel's protocol is selected: the token never travels back.
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
        response.set(beast::http::field::sec_websocket_protocol, RealtimeHub::protocol);
    }));
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(max_frame_bytes);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->on_accepted();
    });
}

void RtConnection::on_accepted() {
    if (!refusal_.empty()) {
        // Refused sockets never join the hub, so they receive no notices.
        close(RealtimeHub::revoked_close_code, refusal_);
        return;
    }
    hub_.add(shared_from_this());
    send({{"type", "bus.status"}, {"ok", hub_.bus_ok()}});
    read();
}

void RtConnection::read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) {
            self->hub_.remove(self.get());
            return;
        }
        // The whole message is copied out and the buffer emptied before handling, so the next read
        // starts with a clean buffer.
        const auto text = beast::buffers_to_string(self->buffer_.data());
        self->buffer_.consume(self->buffer_.size());
        self->handle(text);
        self->read();
    });
}

// Frames that are not JSON objects with a text type are ignored, never fatal; a frame nested too
// deeply to be read is refused, so the client learns why nothing happened.
void RtConnection::handle(const std::string& text) {
    const auto read = read_client_json(text);
    if (const auto* fault = std::get_if<JsonFault>(&read)) {
        // Of the parse faults only too_deep gets an answer; any other unreadable frame is dropped
        // without a reply.
        if (*fault == JsonFault::too_deep) send({{"type", "error"}, {"code", "BAD_REQUEST"}});
        return;
    }
    const auto& frame = std::get<json>(read);
    if (!frame.is_object() || !frame.contains("type") || !frame.at("type").is_string()) return;
    const auto type = frame.at("type").get<std::string>();
    // A missing or non-string session_id becomes empty: a watch with it matches no branch, and an
    // unwatch of it changes nothing because an empty id is never inserted.
    const std::string session_id =
        frame.contains("session_id") && frame.at("session_id").is_string()
            ? frame.at("session_id").get<std::string>()
            : "";
    if (type == "ping") {
        if (!hub_.drop_pongs_) send({{"type", "pong"}, {"bus_ok", hub_.bus_ok()}});
    } else if (type == "watch" && !session_id.empty()) {
        // A join-link sign-in may watch only its own session, and every sign-in must also pass the
        // enrolment query.
        const bool in_scope = scope_session_id_.empty() || scope_session_id_ == session_id;
        if (in_scope && hub_.may_watch(account_id_, session_id)) {
            watched_.insert(session_id);
            send({{"type", "watching"}, {"session_id", session_id}});
        } else {
            send({{"type", "error"}, {"code", "FORBIDDEN"}, {"session_id", session_id}});
        }
    } else if (type == "unwatch") {
        watched_.erase(session_id);
    } else if (type == "bye") {
        close(websocket::close_code::normal, "bye");
    }
}

void RtConnection::send(const json& notice) {
    outbox_.push_back(notice.dump(-1, ' ', false, json::error_handler_t::replace));
    outbox_bytes_ += outbox_.back().size();
    // With the 1 MiB limit, a client that has 1,000,000 bytes queued and gets a 100,000-byte
    // notice is dropped, because the total still counts frames that are not yet written.
    if (outbox_bytes_ > RealtimeHub::outbox_max_bytes) {
        // A client this far behind is not reading: drop it rather than hold its notices.
        closing_ = true;
        hub_.remove(this);
        // Closing the TCP layer ends the socket at once, without sending a WebSocket close frame.
        beast::get_lowest_layer(ws_).close();
        return;
    }
    // A write starts only when the queue was empty; otherwise the completion of the current write
    // picks the new frame up, so at most one write is outstanding.
    if (outbox_.size() == 1) write_next();
}

void RtConnection::write_next() {
    if (outbox_.empty() || closing_) return;
    ws_.text(true);
    ws_.async_write(boost::asio::buffer(outbox_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return;
                        self->outbox_bytes_ -= self->outbox_.front().size();
                        self->outbox_.pop_front();
                        self->write_next();
                    });
}

void RtConnection::offer(const std::string& session_id, const json& notice,
                         const NoticeAudience& audience) {
    // Posting moves the checks onto the connection's executor, where watched_ and the queue are
    // handled, and the lambda copies its arguments so the caller's may go away.
    boost::asio::post(
        ws_.get_executor(), [self = shared_from_this(), session_id, notice, audience]() {
            // An empty session_id reaches every socket, as bus.status does; an empty account or
            // device in the audience matches any.
            if (!session_id.empty() && !self->watched_.contains(session_id)) return;
            if (!audience.account_id.empty() && audience.account_id != self->account_id_) return;
            if (!audience.device_id.empty() && audience.device_id != self->device_id_) return;
            self->send(notice);
        });
}

void RtConnection::close(std::uint16_t code, std::string reason) {
    boost::asio::post(ws_.get_executor(),
                      [self = shared_from_this(), code, reason = std::move(reason)]() mutable {
                          // The closing_ check makes repeated closes, such as a revoke racing a
                          // bye, start only one close handshake.
                          if (self->closing_) return;
                          self->closing_ = true;
                          self->hub_.remove(self.get());
                          websocket::close_reason why(code);
                          why.reason = reason;
                          self->ws_.async_close(why, [self](beast::error_code) {});
                      });
}

void RealtimeHub::accept(const HttpRequest& request, beast::tcp_stream stream) {
    accept_upgrade<RtConnection>(*this, protocol, request, std::move(stream));
}

void RealtimeHub::add(const std::shared_ptr<RtConnection>& connection) {
    const std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<RtConnection>> same_sign_in;  // oldest first
    for (const auto& weak : connections_) {
        auto live = weak.lock();
        if (live && live->token_digest() == connection->token_digest()) {
            same_sign_in.push_back(std::move(live));
        }
    }
    // Closes the oldest sockets of this sign-in until at most sockets_per_sign_in minus one
    // remain. With 8 already open, only index 0 qualifies, which leaves 7 old sockets plus the new
    // one. close only posts, so the remove it triggers takes mutex_ later and does not deadlock
    // here.
    for (std::size_t i = 0; i + sockets_per_sign_in <= same_sign_in.size(); ++i) {
        same_sign_in[i]->close(websocket::close_code::policy_error, "TOO_MANY_SOCKETS");
    }
    connections_.push_back(connection);
}

void RealtimeHub::remove(const RtConnection* connection) {
    const std::lock_guard lock(mutex_);
    std::erase_if(connections_, [connection](const std::weak_ptr<RtConnection>& weak) {
        const auto live = weak.lock();
        return !live || live.get() == connection;
    });
}

std::vector<std::shared_ptr<RtConnection>> RealtimeHub::live_connections() {
    // The snapshot holds strong references, so callers can offer or close outside the lock while
    // the connections stay alive.
    const std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<RtConnection>> live;
    for (const auto& weak : connections_) {
        if (auto connection = weak.lock()) live.push_back(std::move(connection));
    }
    return live;
}

void RealtimeHub::deliver(const std::string& session_id, const json& notice,
                          const NoticeAudience& audience) {
    for (const auto& connection : live_connections()) {
        connection->offer(session_id, notice, audience);
    }
}

void RealtimeHub::set_bus_ok(bool ok) {
    // The value is stored before the broadcast, so a socket added in between still gets the new
    // health in its first bus.status.
    bus_ok_ = ok;
    deliver("", {{"type", "bus.status"}, {"ok", ok}}, {});
}

void RealtimeHub::revoke(const std::vector<std::string>& token_digests, const std::string& reason) {
    for (const auto& connection : live_connections()) {
        if (std::find(token_digests.begin(), token_digests.end(), connection->token_digest()) !=
            token_digests.end()) {
            connection->close(revoked_close_code, reason);
        }
    }
}

bool RealtimeHub::may_watch(const std::string& account_id, const std::string& class_session_id) {
    // Allowed when the session's subject has an enrolment row for this account; a failed prepare
    // counts as not allowed.
    return store_.with([&](Database& db) {
        auto prepared = db.query(
            "SELECT 1 FROM class_sessions cs JOIN enrolments e ON e.subject_id = cs.subject_id "
            "WHERE cs.id = ?1 AND e.account_id = ?2",
            {class_session_id, account_id});
        auto* row = std::get_if<Statement>(&prepared);
        return row != nullptr && row->step();
    });
}

}  // namespace veltra::server
