#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "storage/store.hpp"

namespace veltra::server {

// Who may receive a notice of a class session: everyone watching it, one account, or one
// device of one account.
struct NoticeAudience {
    std::string account_id;  // empty: every account
    std::string device_id;   // empty: every device of the account
};

// One notice to the watchers of a class session: {type, session_id, version, ...fields}.
struct Notice {
    Notice(std::string session, std::string notice_type,
           nlohmann::json notice_fields = nlohmann::json::object(), NoticeAudience to = {})
        : session_id(std::move(session)),
          type(std::move(notice_type)),
          fields(std::move(notice_fields)),
          audience(std::move(to)) {}

    std::string session_id;
    std::string type;
    nlohmann::json fields;
    NoticeAudience audience;
};

// Where numbered notices go: the realtime hub, or a recorder in tests.
class NoticeSink {
  public:
    NoticeSink() = default;
    NoticeSink(const NoticeSink&) = delete;
    NoticeSink& operator=(const NoticeSink&) = delete;
    NoticeSink(NoticeSink&&) = delete;
    NoticeSink& operator=(NoticeSink&&) = delete;
    virtual ~NoticeSink() = default;
    // Hands `notice` to the sockets that watch `session_id` and belong to `audience`, in the
    // order of the calls.
    virtual void deliver(const std::string& session_id, const nlohmann::json& notice,
                         const NoticeAudience& audience) = 0;
};

// Numbers the notices of each class session and sends them. A version is stored before its
// notice leaves, so versions never go backwards, also across restarts.
class Notices {
  public:
    Notices(Store& store, NoticeSink& sink) : store_(store), sink_(sink) {}

    // Sends one notice; its version, or nullopt when the version could not be stored (then
    // nothing is sent). Must not be called while holding the store.
    std::optional<std::int64_t> publish(const Notice& notice);
    void publish(const std::vector<Notice>& notices);

  private:
    Store& store_;
    NoticeSink& sink_;
    std::mutex order_;  // keeps deliveries in version order
};

}  // namespace veltra::server
