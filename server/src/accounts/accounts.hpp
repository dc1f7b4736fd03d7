#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "accounts/attempt_limit.hpp"
#include "accounts/sign_in_sessions.hpp"
#include "http/graphql_http.hpp"
#include "storage/refusal.hpp"
#include "storage/store.hpp"

namespace veltra::server {

// What the session read answers: the viewer, or null with the reason the session is gone.
struct SessionRead {
    nlohmann::json viewer;  // null when signed out
    nlohmann::json signed_out_reason;
    std::string device_id = {};  // the signed-in device, empty when signed out
};

// Sign-in, first passwords, the device limit and sign-in sessions. Answers are JSON objects
// shaped like the schema's types; the GraphQL layer picks the selected fields.
class Accounts {
  public:
    static constexpr std::int64_t ticket_life_ms = std::int64_t{5} * 60 * 1000;
    static constexpr std::int64_t failure_window_ms = attempt_window_ms;
    static constexpr std::int64_t max_failures = max_failed_attempts;

    // Told about every sign-in session that ends, with the reason: (token digest, reason).
    using Revocations = veltra::server::Revocations;
    using RevocationListener = std::function<void(const Revocations&)>;

    Accounts(Store& store, const ServerClock& clock) : store_(store), clock_(clock) {}
    void on_revoked(RevocationListener listener) { on_revoked_ = std::move(listener); }

    Answer login(const nlohmann::json& input, const CallerHeaders& caller);
    nlohmann::json complete_first_password(const nlohmann::json& input,
                                           const CallerHeaders& caller);
    nlohmann::json resolve_device_limit(const std::string& ticket, const std::string& device_id,
                                        const CallerHeaders& caller);
    // Ends the caller's session; true when there was one.
    bool logout(const CallerHeaders& caller);
    SessionRead read_session(const CallerHeaders& caller);
    nlohmann::json school(const std::string& code);
    // The viewer object of an account, with the class its session is limited to (or null).
    nlohmann::json viewer(Database& db, const std::string& account_id,
                          const nlohmann::json& scope_session_id) const;

    // Passes sessions that other parts of the server ended to the listener (closing sockets).
    void announce(const Revocations& revoked) const;

  private:
    Store& store_;
    const ServerClock& clock_;
    RevocationListener on_revoked_;
};

// A time-ordered UUID (version 7) for `now_ms`.
std::string uuid_v7(std::int64_t now_ms);

}  // namespace veltra::server
