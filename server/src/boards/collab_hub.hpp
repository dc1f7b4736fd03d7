#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "accounts/accounts.hpp"
#include "boards/boards.hpp"
#include "http/http_server.hpp"

namespace veltra::server {

class CollabConnection;

// Close codes of the board connection.
inline constexpr std::uint16_t close_overflow = 1013;
inline constexpr std::uint16_t close_policy = 1008;  // rate limit or idle
inline constexpr std::uint16_t close_protocol = 1002;
inline constexpr std::uint16_t close_revoked = 4401;

// Limits of one board connection.
struct CollabLimits {
    // Operations: a bucket that always admits a client sending 40 at once and then 40 per
    // second (the client's own pacing), with room for a reconnect flush on top.
    double op_burst = 80;
    double ops_per_second = 50;
    // Live frames (strokes in progress, laser, views, drafts): dropped beyond this budget.
    double live_burst = 60;
    double live_per_second = 60;
    std::size_t live_frame_max_bytes = 2048;
    // Strokes and drafts under way remembered for their cancel, and the stroke groups whose
    // refusals are counted: far above what one writer has at once.
    std::size_t live_ids_max = 64;
    std::size_t rejection_groups_max = 256;
    std::int64_t health_spacing_ms = 2000;
    // Frames waiting to be written before the connection is closed as too slow.
    std::size_t outbox_max_frames = 10'000;
    std::int64_t heartbeat_ms = 1000;
    // A socket that has not greeted by then is closed as idle.
    std::int64_t greeting_ms = 10'000;
};

// A frame as it goes on the wire, shared by every connection it is sent to.
using EncodedFrame = std::shared_ptr<const std::string>;

// Milliseconds of a monotonic clock (tests drive their own).
using MonotonicClock = std::function<std::int64_t()>;
MonotonicClock steady_clock_ms();

// The board connections at /edu/collab: one board per socket, binary frames. Commits of the
// board model reach every connection of the board in seq order through each connection's
// single write queue, which also carries its heartbeat.
class CollabHub {
  public:
    static constexpr const char* protocol = "veltra.collab.v1";

    CollabHub(Boards& boards, Accounts& accounts, MonotonicClock clock = steady_clock_ms(),
              CollabLimits limits = {});
    ~CollabHub();
    CollabHub(const CollabHub&) = delete;
    CollabHub& operator=(const CollabHub&) = delete;

    // Takes over a WebSocket upgrade request for a board connection.
    void accept(const HttpRequest& request, boost::beast::tcp_stream stream);
    // Closes every connection of these sign-in sessions (token digests) with 4401.
    void revoke(const std::vector<std::string>& token_digests, const std::string& reason);
    // Closes with 4404 the connections of a student sent out of the class session to its
    // boards.
    void close_removed(const std::string& session_id, const std::string& account_id);

  private:
    friend class CollabConnection;
    void add(const std::shared_ptr<CollabConnection>& connection);
    void join(const std::string& board_id, const std::shared_ptr<CollabConnection>& connection);
    void remove(const std::string& board_id, const CollabConnection* connection);
    void on_commit(const std::string& board_id, const pb::BoardOp& record, const BoardFacts& facts);
    // Passes a live frame to the other connections of the board (`staff_only`: only to staff).
    void relay(const std::string& board_id, const CollabConnection* sender,
               const pb::ServerFrame& frame, bool staff_only = false);
    std::vector<std::shared_ptr<CollabConnection>> connections_of(const std::string& board_id);
    std::vector<std::shared_ptr<CollabConnection>> all_connections();

    Boards& boards_;
    Accounts& accounts_;
    MonotonicClock clock_;
    CollabLimits limits_;
    std::mutex mutex_;
    std::map<std::string, std::vector<std::weak_ptr<CollabConnection>>, std::less<>> boards_by_id_;
    std::vector<std::weak_ptr<CollabConnection>> all_;
};

}  // namespace veltra::server
