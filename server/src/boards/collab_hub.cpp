#include "boards/collab_hub.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <map>
#include <set>

#include "accounts/socket_sign_in.hpp"
#include "boards/token_bucket.hpp"
#include "boards/unreadable_op.hpp"

namespace veltra::server {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// Larger than any operation the board accepts: a frame up to here is decoded and checked.
constexpr std::size_t max_frame_bytes = std::size_t{256} * 1024;
// Longer messages are drained without being kept, up to this size, beyond which the sender
// is not a client of this protocol and the socket closes with 1009.
constexpr std::size_t drained_frame_bytes = std::size_t{64} * 1024 * 1024;
constexpr std::size_t read_part_bytes = std::size_t{64} * 1024;
// What is kept of an oversized message: its op id comes first.
constexpr std::size_t kept_start_bytes = 4096;
constexpr std::uint32_t proto_version = 1;

template <class Items>
void prune(Items& items, const CollabConnection* gone) {
    std::erase_if(items, [gone](const auto& weak) {
        const auto live = weak.lock();
        return !live || live.get() == gone;
    });
}

template <class Items>
std::vector<std::shared_ptr<CollabConnection>> live_of(const Items& items) {
    std::vector<std::shared_ptr<CollabConnection>> live;
    for (const auto& weak : items) {
        if (auto connection = weak.lock()) live.push_back(std::move(connection));
    }
    return live;
}

// The downstream frame of a live message: the same message under the field of the same name,
// with its sender filled in (whatever the client put there).
std::optional<pb::ServerFrame> relayed(const pb::ClientFrame& frame, const std::string& uid) {
    const auto* reflection = frame.GetReflection();
    const auto* field =
        reflection->GetOneofFieldDescriptor(frame, frame.GetDescriptor()->FindOneofByName("kind"));
    if (field == nullptr) return std::nullopt;
    pb::ServerFrame out;
    const auto* out_field = out.GetDescriptor()->FindFieldByName(field->name());
    if (out_field == nullptr || out_field->message_type() != field->message_type()) {
        return std::nullopt;
    }
    auto* message = out.GetReflection()->MutableMessage(&out, out_field);
    message->CopyFrom(reflection->GetMessage(frame, field));
    if (const auto* sender = message->GetDescriptor()->FindFieldByName("uid")) {
        message->GetReflection()->SetString(message, sender, uid);
    }
    return out;
}

pb::ServerFrame stroke_cancel_frame(const std::string& id) {
    pb::ServerFrame frame;
    frame.mutable_stroke_cancel()->set_stroke_id(id);
    return frame;
}

}  // namespace

MonotonicClock steady_clock_ms() {
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
}

// One board connection. Everything it does runs on its own strand; other threads reach it
// through post().
class CollabConnection : public std::enable_shared_from_this<CollabConnection> {
  public:
    CollabConnection(CollabHub& hub, beast::tcp_stream stream)
        : hub_(hub),
          ws_(std::move(stream)),
          ops_(hub.limits_.op_burst, hub.limits_.ops_per_second, hub.clock_()),
          live_(hub.limits_.live_burst, hub.limits_.live_per_second, hub.clock_()),
          heartbeat_(ws_.get_executor()) {}

    void start(const HttpRequest& request);
    // From any thread: closes with a Close frame carrying the same code.
    void close(std::uint16_t code, std::string reason);
    // From the board's commit listener (any thread, in seq order): the broadcast of the
    // record, encoded once for every connection of the board.
    void deliver(const EncodedFrame& broadcast, const pb::BoardOp& record, const BoardFacts& facts);
    // From any thread: a frame another connection relays.
    void offer(const pb::ServerFrame& frame);
    // From any thread: closes with 4404 when this is a student connection of the account to
    // one of the boards.
    void leave_boards(std::vector<std::string> board_ids, std::string account_id);

    [[nodiscard]] const std::string& token_digest() const { return sign_in_.token_digest; }
    [[nodiscard]] bool is_staff() const { return role_ == BoardRole::staff; }

  private:
    void await_greeting();
    void read();
    void take_part();
    void refuse_unreadable(std::string_view bytes, pb::RejectReason reason);
    void handle(const pb::ClientFrame& frame);
    void greet(const pb::Hello& hello);
    void submit(const pb::Op& op);
    void settle(const Outcome& outcome, const std::string& stroke_id, const std::string& group_id);
    std::uint32_t count_rejection(const std::string& group_id, pb::RejectReason reason);
    void relay_live(const pb::ClientFrame& frame);
    [[nodiscard]] bool may_send_live(const pb::ClientFrame& frame);
    void track_live(const pb::ClientFrame& frame);
    void remember_live(const std::string& id);
    void cancel_live();
    void close_now(std::uint16_t code, const std::string& reason);
    void beat();
    void change_permission(const BoardFacts& facts, const std::string& actor);
    void push(const pb::ServerFrame& frame);
    void push_encoded(EncodedFrame bytes);
    void write_next();
    void finish();

    CollabHub& hub_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    bool oversized_ = false;     // the message being read is over the frame limit
    std::string message_start_;  // what is kept of it
    SocketSignIn sign_in_;
    // Set once on the strand at the greeting, read from other threads only after it.
    std::string board_id_;
    BoardRole role_ = BoardRole::student;
    bool greeted_ = false;
    bool flush_only_ = false;
    bool can_write_ = false;
    std::int64_t clock_offset_ms_ = 0;
    std::uint64_t sent_head_ = 0;
    std::uint64_t perm_version_ = 0;
    std::int64_t last_health_ms_ = -1;
    TokenBucket ops_;
    TokenBucket live_;
    std::set<std::string> open_live_;  // strokes and drafts this connection has under way
    std::map<std::pair<std::string, pb::RejectReason>, std::uint32_t> rejected_in_group_;
    std::deque<EncodedFrame> outbox_;
    bool writing_ = false;
    bool closing_ = false;
    std::optional<websocket::close_reason> close_after_;
    boost::asio::steady_timer heartbeat_;
};

void CollabConnection::start(const HttpRequest& request) {
    sign_in_ = socket_sign_in(hub_.accounts_, offered_protocols(request));
    // Only the board protocol is selected: the token never travels back.
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
        response.set(beast::http::field::sec_websocket_protocol, CollabHub::protocol);
    }));
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(drained_frame_bytes);
    ws_.binary(true);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
        if (ec) return;
        self->hub_.add(self);
        if (!self->sign_in_.refusal.empty()) {
            self->close(close_revoked, self->sign_in_.refusal);
            return;
        }
        self->await_greeting();
        self->read();
    });
}

// The heartbeat's timer first waits for the greeting; beat() takes it over once greeted.
void CollabConnection::await_greeting() {
    heartbeat_.expires_after(std::chrono::milliseconds(hub_.limits_.greeting_ms));
    heartbeat_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec && !self->greeted_) self->close(close_policy, "idle");
    });
}

// Messages are read in parts, so that one over the frame limit is drained and answered instead
// of breaking the socket: only its beginning is kept, enough to find its op id.
void CollabConnection::read() {
    ws_.async_read_some(buffer_, read_part_bytes,
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec) {
                                self->finish();
                                return;
                            }
                            self->take_part();
                            if (!self->closing_) self->read();
                        });
}

void CollabConnection::take_part() {
    if (oversized_ || buffer_.size() > max_frame_bytes) {
        if (!oversized_) {
            const auto* data = static_cast<const char*>(buffer_.data().data());
            message_start_.assign(data, std::min(buffer_.size(), kept_start_bytes));
            oversized_ = true;
        }
        buffer_.consume(buffer_.size());
    }
    if (!ws_.is_message_done()) return;
    if (oversized_) {
        refuse_unreadable(message_start_, pb::REJECT_REASON_OP_TOO_LARGE);
    } else {
        const std::string_view bytes(static_cast<const char*>(buffer_.data().data()),
                                     buffer_.size());
        pb::ClientFrame frame;
        if (!ws_.got_binary()) {
            // Text messages are not frames of this protocol: ignored.
        } else if (frame.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
            handle(frame);
        } else {
            refuse_unreadable(bytes, pb::REJECT_REASON_UNSPECIFIED);
        }
    }
    buffer_.consume(buffer_.size());
    message_start_.clear();
    oversized_ = false;
}

// An operation the server cannot read is refused by its op id, so that its sender drops it
// and the rest of its queue flows; bytes without one are ignored and the socket lives on.
void CollabConnection::refuse_unreadable(std::string_view bytes, pb::RejectReason reason) {
    if (!greeted_) return;
    const auto op_id = op_id_of_unreadable(bytes);
    if (!op_id) return;
    pb::ServerFrame frame;
    auto& reject = *frame.mutable_reject();
    reject.set_op_id(*op_id);
    reject.set_reason(reason);
    reject.set_n(1);
    push(frame);
}

void CollabConnection::handle(const pb::ClientFrame& frame) {
    using Kind = pb::ClientFrame::KindCase;
    switch (frame.kind_case()) {
        case Kind::kHello:
            if (!greeted_) greet(frame.hello());
            return;
        case Kind::kPing: {
            pb::ServerFrame pong;
            pong.mutable_pong();
            push(pong);
            return;
        }
        case Kind::kOp:
            if (greeted_) submit(frame.op());
            return;
        case Kind::KIND_NOT_SET:
            return;
        default:
            if (greeted_ && !flush_only_) relay_live(frame);
            return;
    }
}

void CollabConnection::greet(const pb::Hello& hello) {
    if (hello.proto_version() != proto_version) {
        close(close_protocol, "unknown proto_version");
        return;
    }
    const auto role =
        hub_.boards_.role_of(hello.board_id(), sign_in_.account_id, sign_in_.scope_session_id);
    if (const auto* refusal = std::get_if<EntryRefusal>(&role)) {
        close(refusal->code, refusal->reason);
        return;
    }
    role_ = std::get<BoardRole>(role);
    // Watching every work of the lesson is for staff; this server offers no such view.
    if (!hello.watch_session_id().empty()) {
        close(close_forbidden, "forbidden");
        return;
    }
    board_id_ = hello.board_id();
    flush_only_ = hello.flush_only();
    const auto self = shared_from_this();
    const auto greeting =
        hub_.boards_.greet(board_id_, sign_in_.account_id, role_, [&](const pb::HelloOk& hello_ok) {
            if (!flush_only_) hub_.join(board_id_, self);
            pb::ServerFrame frame;
            *frame.mutable_hello_ok() = hello_ok;
            frame.mutable_hello_ok()->set_flush_only(flush_only_);
            push(frame);
        });
    if (!greeting) {
        close(close_no_board, "no such board");
        return;
    }
    greeted_ = true;
    can_write_ = greeting->can_write();
    sent_head_ = greeting->head_seq();
    perm_version_ = greeting->perm().version();
    if (hello.client_ms() != 0) {
        const auto server_ms =
            greeting->server_now().seconds() * 1000 + greeting->server_now().nanos() / 1'000'000;
        clock_offset_ms_ = server_ms - static_cast<std::int64_t>(hello.client_ms());
    }
    if (!flush_only_) beat();
}

void CollabConnection::submit(const pb::Op& op) {
    if (!ops_.take(hub_.clock_())) {
        close(close_policy, "rate limit");
        return;
    }
    const Sender sender{sign_in_.account_id, role_, clock_offset_ms_};
    const std::string stroke_id = op.has_add_object() ? op.add_object().object().id() : "";
    // The pieces of one long stroke share their object's group.
    const std::string group_id = op.has_add_object() ? op.add_object().object().group_id() : "";
    hub_.boards_.enqueue({board_id_, sender, op, op.ByteSizeLong(),
                          [self = shared_from_this(), stroke_id, group_id](const Outcome& outcome) {
                              boost::asio::post(self->ws_.get_executor(),
                                                [self, stroke_id, group_id, outcome] {
                                                    self->settle(outcome, stroke_id, group_id);
                                                });
                          }});
}

// The answer reaches the sender before the broadcast of the same commit: both are posted here
// in that order.
void CollabConnection::settle(const Outcome& outcome, const std::string& stroke_id,
                              const std::string& group_id) {
    if (closing_) return;
    if (outcome.storage_failed) {
        // Not a refusal: the client keeps the operation and sends it again on its next
        // connection.
        close_now(close_overflow, "storage unavailable");
        return;
    }
    if (outcome.reply.has_reject() && !group_id.empty()) {
        auto reply = outcome.reply;
        reply.mutable_reject()->set_n(count_rejection(group_id, reply.reject().reason()));
        push(reply);
    } else {
        push(outcome.reply);
    }
    if (stroke_id.empty()) return;
    open_live_.erase(stroke_id);
    if (outcome.reply.has_reject()) hub_.relay(board_id_, this, stroke_cancel_frame(stroke_id));
}

// The pieces of one long stroke share a group: the n-th refused for the same reason says n, so
// that the sender shows one notice with the right count.
std::uint32_t CollabConnection::count_rejection(const std::string& group_id,
                                                pb::RejectReason reason) {
    // Groups end with their stroke; a sender that never stops refusing starts counting afresh.
    if (rejected_in_group_.size() >= hub_.limits_.rejection_groups_max) rejected_in_group_.clear();
    return ++rejected_in_group_[{group_id, reason}];
}

bool CollabConnection::may_send_live(const pb::ClientFrame& frame) {
    using Kind = pb::ClientFrame::KindCase;
    switch (frame.kind_case()) {
        case Kind::kPointer:
        case Kind::kViewProgress:
            return is_staff();
        case Kind::kPlaybackHealth: {
            const auto now = hub_.clock_();
            if (last_health_ms_ >= 0 && now - last_health_ms_ < hub_.limits_.health_spacing_ms)
                return false;
            last_health_ms_ = now;
            return true;
        }
        default:
            return can_write_;
    }
}

// Lossy frames: too large, over the budget or from a sender without the right are dropped.
void CollabConnection::relay_live(const pb::ClientFrame& frame) {
    if (frame.ByteSizeLong() > hub_.limits_.live_frame_max_bytes) return;
    if (!live_.take(hub_.clock_()) || !may_send_live(frame)) return;
    const auto out = relayed(frame, sign_in_.account_id);
    if (!out) return;
    track_live(frame);
    hub_.relay(board_id_, this, *out, frame.has_playback_health());
}

void CollabConnection::track_live(const pb::ClientFrame& frame) {
    if (frame.has_stroke_progress()) {
        const auto& stroke = frame.stroke_progress();
        if (stroke.end()) {
            open_live_.erase(stroke.stroke_id());
        } else {
            remember_live(stroke.stroke_id());
        }
    } else if (frame.has_text_draft()) {
        const auto& draft = frame.text_draft();
        if (draft.end()) {
            open_live_.erase(draft.id());
        } else {
            remember_live(draft.id());
        }
    }
}

// A writer has a stroke or two under way; past the limit the oldest-named ones are let go
// (their cancel is not relayed), so a sender of endless new ids holds bounded memory.
void CollabConnection::remember_live(const std::string& id) {
    if (open_live_.size() >= hub_.limits_.live_ids_max && !open_live_.contains(id)) {
        open_live_.erase(open_live_.begin());
    }
    open_live_.insert(id);
}

// Strokes and drafts under way disappear everywhere when their writer goes or loses the right.
void CollabConnection::cancel_live() {
    for (const auto& id : open_live_) hub_.relay(board_id_, this, stroke_cancel_frame(id));
    open_live_.clear();
}

void CollabConnection::deliver(const EncodedFrame& broadcast, const pb::BoardOp& record,
                               const BoardFacts& facts) {
    const bool perm_changed = record.op().has_set_permission();
    boost::asio::post(ws_.get_executor(),
                      [self = shared_from_this(), broadcast, seq = record.seq(), perm_changed,
                       actor = perm_changed ? record.uid() : std::string(),
                       facts = perm_changed ? facts : BoardFacts()] {
                          if (self->closing_) return;
                          self->push_encoded(broadcast);
                          self->sent_head_ = seq;
                          if (perm_changed) self->change_permission(facts, actor);
                      });
}

void CollabConnection::change_permission(const BoardFacts& facts, const std::string& actor) {
    const bool could_write = can_write_;
    can_write_ = may_write(facts, sign_in_.account_id, role_);
    perm_version_ = facts.perm.version;
    pb::ServerFrame changed;
    auto& perm_changed = *changed.mutable_perm_changed();
    *perm_changed.mutable_perm() = permission_of(facts);
    perm_changed.mutable_perm()->set_actor_uid(actor);
    perm_changed.set_can_write(can_write_);
    push(changed);
    if (could_write && !can_write_) cancel_live();
}

void CollabConnection::offer(const pb::ServerFrame& frame) {
    boost::asio::post(ws_.get_executor(), [self = shared_from_this(), frame] {
        if (!self->closing_) self->push(frame);
    });
}

void CollabConnection::leave_boards(std::vector<std::string> board_ids, std::string account_id) {
    boost::asio::post(
        ws_.get_executor(), [self = shared_from_this(), board_ids = std::move(board_ids),
                             account_id = std::move(account_id)] {
            if (!self->greeted_ || self->is_staff() || self->sign_in_.account_id != account_id ||
                std::find(board_ids.begin(), board_ids.end(), self->board_id_) == board_ids.end()) {
                return;
            }
            self->close_now(close_no_board, "left the room");
        });
}

// The heartbeat carries the head of what this connection was sent, so a client that sees a
// higher head than it applied knows a broadcast is missing, and the lesson's formula family,
// so that every board of the lesson learns the teacher's choice within a few beats.
void CollabConnection::beat() {
    if (closing_) return;
    pb::ServerFrame frame;
    frame.mutable_heartbeat()->set_head_seq(sent_head_);
    frame.mutable_heartbeat()->set_perm_version(perm_version_);
    frame.mutable_heartbeat()->set_math_family(hub_.boards_.lesson_math_family(board_id_));
    push(frame);
    heartbeat_.expires_after(std::chrono::milliseconds(hub_.limits_.heartbeat_ms));
    heartbeat_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->beat();
    });
}

void CollabConnection::push(const pb::ServerFrame& frame) {
    push_encoded(std::make_shared<const std::string>(frame.SerializeAsString()));
}

void CollabConnection::push_encoded(EncodedFrame bytes) {
    if (closing_) return;
    if (outbox_.size() >= hub_.limits_.outbox_max_frames) {
        close(close_overflow, "send queue overflow");
        return;
    }
    outbox_.push_back(std::move(bytes));
    if (!writing_) write_next();
}

void CollabConnection::write_next() {
    if (outbox_.empty()) {
        writing_ = false;
        if (close_after_) {
            ws_.async_close(*close_after_, [self = shared_from_this()](beast::error_code) {});
            close_after_.reset();
        }
        return;
    }
    writing_ = true;
    ws_.binary(true);
    ws_.async_write(boost::asio::buffer(*outbox_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        self->outbox_.pop_front();
                        if (ec) {
                            self->outbox_.clear();
                            self->writing_ = false;
                            return;
                        }
                        self->write_next();
                    });
}

void CollabConnection::close(std::uint16_t code, std::string reason) {
    boost::asio::post(ws_.get_executor(),
                      [self = shared_from_this(), code, reason = std::move(reason)] {
                          self->close_now(code, reason);
                      });
}

// What is still queued is dropped; the Close frame goes out right after the frame being
// written, then the socket closes with the same code.
void CollabConnection::close_now(std::uint16_t code, const std::string& reason) {
    if (closing_) return;
    if (writing_) {
        outbox_.resize(1);
    } else {
        outbox_.clear();
    }
    pb::ServerFrame frame;
    frame.mutable_close()->set_code(code);
    frame.mutable_close()->set_reason(reason);
    outbox_.push_back(std::make_shared<const std::string>(frame.SerializeAsString()));
    websocket::close_reason why(code);
    why.reason = reason;
    close_after_ = why;
    finish();
    if (!writing_) write_next();
}

void CollabConnection::finish() {
    if (!closing_) {
        closing_ = true;
        heartbeat_.cancel();
        cancel_live();
    }
    hub_.remove(board_id_, this);
}

CollabHub::CollabHub(Boards& boards, Accounts& accounts, MonotonicClock clock, CollabLimits limits)
    : boards_(boards), accounts_(accounts), clock_(std::move(clock)), limits_(limits) {
    boards_.on_commit([this](const std::string& board_id, const pb::BoardOp& record,
                             const BoardFacts& facts) { on_commit(board_id, record, facts); });
}

CollabHub::~CollabHub() {
    boards_.on_commit({});
    // Answers still queued are posted to their connections while those can take them.
    boards_.drain();
}

void CollabHub::accept(const HttpRequest& request, beast::tcp_stream stream) {
    accept_upgrade<CollabConnection>(*this, protocol, request, std::move(stream));
}

void CollabHub::add(const std::shared_ptr<CollabConnection>& connection) {
    const std::lock_guard lock(mutex_);
    all_.push_back(connection);
}

void CollabHub::join(const std::string& board_id,
                     const std::shared_ptr<CollabConnection>& connection) {
    const std::lock_guard lock(mutex_);
    boards_by_id_[board_id].push_back(connection);
}

void CollabHub::remove(const std::string& board_id, const CollabConnection* connection) {
    const std::lock_guard lock(mutex_);
    prune(all_, connection);
    const auto found = boards_by_id_.find(board_id);
    if (found == boards_by_id_.end()) return;
    prune(found->second, connection);
    if (found->second.empty()) boards_by_id_.erase(found);
}

std::vector<std::shared_ptr<CollabConnection>> CollabHub::connections_of(
    const std::string& board_id) {
    const std::lock_guard lock(mutex_);
    const auto found = boards_by_id_.find(board_id);
    if (found == boards_by_id_.end()) return {};
    return live_of(found->second);
}

std::vector<std::shared_ptr<CollabConnection>> CollabHub::all_connections() {
    const std::lock_guard lock(mutex_);
    return live_of(all_);
}

void CollabHub::on_commit(const std::string& board_id, const pb::BoardOp& record,
                          const BoardFacts& facts) {
    const auto connections = connections_of(board_id);
    if (connections.empty()) return;
    pb::ServerFrame frame;
    auto& broadcast = *frame.mutable_op_broadcast();
    broadcast.set_seq(record.seq());
    *broadcast.mutable_op() = record.op();
    broadcast.set_uid(record.uid());
    broadcast.set_late(record.late());
    *broadcast.mutable_server_ts() = record.server_ts();
    const auto encoded = std::make_shared<const std::string>(frame.SerializeAsString());
    for (const auto& connection : connections) connection->deliver(encoded, record, facts);
}

void CollabHub::relay(const std::string& board_id, const CollabConnection* sender,
                      const pb::ServerFrame& frame, bool staff_only) {
    for (const auto& connection : connections_of(board_id)) {
        if (connection.get() == sender || (staff_only && !connection->is_staff())) continue;
        connection->offer(frame);
    }
}

void CollabHub::revoke(const std::vector<std::string>& token_digests, const std::string& reason) {
    for (const auto& connection : all_connections()) {
        if (std::find(token_digests.begin(), token_digests.end(), connection->token_digest()) !=
            token_digests.end()) {
            connection->close(close_revoked, reason);
        }
    }
}

void CollabHub::close_removed(const std::string& session_id, const std::string& account_id) {
    const auto board_ids = boards_.board_ids_of(session_id);
    for (const auto& connection : all_connections())
        connection->leave_boards(board_ids, account_id);
}

}  // namespace veltra::server
