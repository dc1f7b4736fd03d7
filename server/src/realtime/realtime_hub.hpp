#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "accounts/accounts.hpp"
#include "http/http_server.hpp"
#include "realtime/notices.hpp"
#include "storage/store.hpp"

namespace veltra::server {

class RtConnection;

// The classroom control channel at /edu/ws: who is connected, which class sessions each socket
// watches, keep-alive with the bus health, and closing the sockets of revoked sign-ins.
class RealtimeHub : public NoticeSink {
  public:
    static constexpr const char* protocol = "veltra.rt.v1";
    static constexpr std::uint16_t revoked_close_code = 4401;
    // Sockets one sign-in may hold open; a newer one closes the oldest. The app holds one, and
    // a few more linger for a while after network changes until their keep-alive gives up.
    static constexpr std::size_t sockets_per_sign_in = 8;
    // Notices waiting for a client that does not read; beyond this its socket is dropped.
    static constexpr std::size_t outbox_max_bytes = std::size_t{1024} * 1024;

    RealtimeHub(Store& store, Accounts& accounts) : store_(store), accounts_(accounts) {}

    // Takes over a WebSocket upgrade request for the channel.
    void accept(const HttpRequest& request, boost::beast::tcp_stream stream);
    // Closes every socket of these sign-in sessions (token digests) with 4401 and the reason.
    void revoke(const std::vector<std::string>& token_digests, const std::string& reason);

    [[nodiscard]] bool bus_ok() const { return bus_ok_; }
    // Sets the bus health and tells every socket with `bus.status`.
    void set_bus_ok(bool ok);
    // While on, pings go unanswered (to test the clients' dead-socket detection).
    void drop_pongs(bool on) { drop_pongs_ = on; }

    void deliver(const std::string& session_id, const nlohmann::json& notice,
                 const NoticeAudience& audience) override;

  private:
    friend class RtConnection;
    void add(const std::shared_ptr<RtConnection>& connection);
    void remove(const RtConnection* connection);
    bool may_watch(const std::string& account_id, const std::string& class_session_id);
    std::vector<std::shared_ptr<RtConnection>> live_connections();

    Store& store_;
    Accounts& accounts_;
    std::atomic<bool> bus_ok_{true};
    std::atomic<bool> drop_pongs_{false};
    std::mutex mutex_;
    std::vector<std::weak_ptr<RtConnection>> connections_;
};

}  // namespace veltra::server
