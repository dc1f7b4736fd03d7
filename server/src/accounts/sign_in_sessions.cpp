/*
 * Stores and checks sign-in sessions in the database. device_claim and ensure_device turn the
 * caller's device key into a device row of the account; open_session then issues a token whose
 * digest keys the sign_in_sessions row; find_session and signed_in look a token up again;
 * revoke_sessions marks live rows ended and collects their digests for the caller to announce.
 * Only credential_digest values of tokens and device keys are written here.
 */
#include "accounts/sign_in_sessions.hpp"

#include "accounts/accounts.hpp"
#include "accounts/credentials.hpp"

namespace veltra::server {
namespace {

const char* key_column(SessionsOf which) {
    switch (which) {
        case SessionsOf::device:
            return "device_id";
        case SessionsOf::account:
            return "account_id";
        case SessionsOf::scope:
            return "scope_session_id";
        case SessionsOf::token_digest:
            return "token_hash";
    }
    // Reached only for a value outside the enum's four members.
    return "token_hash";
}

}  // namespace

DeviceClaim device_claim(const CallerHeaders& caller, const nlohmann::json& device) {
    // A caller without a device key is a new, anonymous machine every time.
    const std::string key = caller.device_key.value_or(random_token());
    // Without a device object, or where a field is missing, the label falls back to 'Máy tính' and
    // the platform to 'WEB'.
    const bool described = device.is_object();
    return {credential_digest(key),
            described ? device.value("label", std::string("Máy tính")) : "Máy tính",
            described ? device.value("platform", std::string("WEB")) : "WEB"};
}

std::string ensure_device(Database& db, const std::string& account_id, const DeviceClaim& claim,
                          std::int64_t now) {
    auto prepared =
        db.query("SELECT id FROM devices WHERE account_id = ?1 AND device_key_hash = ?2",
                 {account_id, claim.key_digest});
    // Rows are matched on account and key digest together, so one key signing into two accounts
    // gives two rows; a query that fails to prepare is treated as no row, and a new one is
    // inserted.
    if (auto* found = std::get_if<Statement>(&prepared); found != nullptr && found->step()) {
        auto id = found->text(0);
        // Each sign-in refreshes the label, platform and last_seen_at from the latest claim.
        db.run("UPDATE devices SET label = ?2, platform = ?3, last_seen_at = ?4 WHERE id = ?1",
               {id, claim.label, claim.platform, now});
        return id;
    }
    // first_seen_at and last_seen_at both start at now, since ?6 fills both.
    auto id = uuid_v7(now);
    db.run(
        "INSERT INTO devices (id, account_id, device_key_hash, label, platform, first_seen_at, "
        "last_seen_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
        {id, account_id, claim.key_digest, claim.label, claim.platform, now});
    return id;
}

std::string open_session(Database& db, const std::string& account_id, const std::string& device_id,
                         const DbValue& scope_session_id, std::int64_t now) {
    auto token = random_token();
    db.run(
        "INSERT INTO sign_in_sessions (token_hash, account_id, device_id, scope_session_id, "
        "created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
        {credential_digest(token), account_id, device_id, scope_session_id, now});
    // The raw token is returned only here; afterwards the server can match it only by its digest.
    return token;
}

void revoke_sessions(Database& db, SessionsOf which, const std::string& key,
                     const std::string& reason, std::int64_t now, Revocations& revoked) {
    // The column name comes from the fixed list above; the values are parameters.
    auto prepared = db.query(std::string("UPDATE sign_in_sessions SET revoked_at = ?2, "
                                         "revoked_reason = ?3 WHERE revoked_at IS NULL AND ") +
                                 key_column(which) + " = ?1 RETURNING token_hash",
                             {key, now, reason});
    if (auto* rows = std::get_if<Statement>(&prepared)) {
        while (rows->step()) revoked.emplace_back(rows->text(0), reason);
    }
}

std::optional<SessionRow> find_session(Database& db, const std::string& token) {
    auto prepared = db.query(
        "SELECT account_id, device_id, scope_session_id, revoked_reason FROM sign_in_sessions "
        "WHERE token_hash = ?1",
        {credential_digest(token)});
    auto* row = std::get_if<Statement>(&prepared);
    // Revoked rows are still returned, with their reason, so callers can tell an ended session
    // from an unknown token.
    if (row == nullptr || !row->step()) return std::nullopt;
    const auto optional_text = [&](int column) {
        return row->is_null(column) ? std::nullopt : std::optional(row->text(column));
    };
    // A null device_id becomes an empty string; a null scope or reason becomes nullopt.
    return SessionRow{row->text(0), row->is_null(1) ? std::string() : row->text(1),
                      optional_text(2), optional_text(3)};
}

std::variant<SessionRow, Refusal> signed_in(Database& db, const CallerHeaders& caller) {
    auto session = caller.bearer_token ? find_session(db, *caller.bearer_token) : std::nullopt;
    // A missing bearer token and an unknown one both read as SESSION_EXPIRED.
    if (!session) {
        return Refusal{"UNAUTHENTICATED", "SESSION_EXPIRED", "Phiên đăng nhập đã hết hạn."};
    }
    if (session->revoked_reason) {
        return Refusal{"UNAUTHENTICATED",
                       "SESSION_REVOKED",
                       "Phiên đăng nhập đã kết thúc.",
                       {{"revokedReason", *session->revoked_reason}}};
    }
    return *std::move(session);
}

}  // namespace veltra::server
