#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "http/graphql_http.hpp"
#include "storage/database.hpp"
#include "storage/refusal.hpp"

namespace veltra::server {

// Sign-in sessions that ended, with the reason: (token digest, reason).
using Revocations = std::vector<std::pair<std::string, std::string>>;

// The machine a caller says it is: its device key (as a digest) and how it describes itself.
struct DeviceClaim {
    std::string key_digest;
    std::string label;
    std::string platform;
};
DeviceClaim device_claim(const CallerHeaders& caller, const nlohmann::json& device);

// The account's device row for this claim, created or refreshed; returns its id.
std::string ensure_device(Database& db, const std::string& account_id, const DeviceClaim& claim,
                          std::int64_t now);

// Starts a sign-in session and returns its bearer token (only its digest is stored). A session
// with a scope reaches that one class session only.
std::string open_session(Database& db, const std::string& account_id, const std::string& device_id,
                         const DbValue& scope_session_id, std::int64_t now);

// Which live sessions to end: those of a machine (device id), of an account, limited to a
// class session, or the one of a token digest.
enum class SessionsOf { device, account, scope, token_digest };
// Ends the live sessions of `key`, adding each to `revoked` with the reason.
void revoke_sessions(Database& db, SessionsOf which, const std::string& key,
                     const std::string& reason, std::int64_t now, Revocations& revoked);

// A stored session of a bearer token, live or ended.
struct SessionRow {
    std::string account_id;
    std::string device_id;
    std::optional<std::string> scope_session_id;
    std::optional<std::string> revoked_reason;
};
std::optional<SessionRow> find_session(Database& db, const std::string& token);

// The caller's live session, or the UNAUTHENTICATED refusal that tells the app why it has none.
std::variant<SessionRow, Refusal> signed_in(Database& db, const CallerHeaders& caller);

}  // namespace veltra::server
