/*
 * Handles account sign-in over a shared store: password login with rate limiting, a first password
 * change through a one-time ticket, resolving a device limit through another ticket, logout, and
 * reading the session behind a bearer token. Each public method does its database work inside
 * store_.with callbacks and collects revoked sessions in a Revocations list. Only after the
 * callback returns does it hand that list to on_revoked_ through announce. Tickets are stored only
 * as digests with a kind, an account and an expiry, and taking one marks it used in the same
 * UPDATE. Every successful path ends in sign_in_on_device, which opens a session or answers
 * DEVICE_LIMIT_REACHED with a ticket for resolve_device_limit.
 */
#include "accounts/accounts.hpp"

#include <sodium.h>

#include <array>
#include <cstdio>

#include "accounts/attempt_limit.hpp"
#include "accounts/credentials.hpp"
#include "accounts/password_rules.hpp"
#include "schedule/school_time.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// A row of the accounts table as read by account_of; roles holds JSON text and is parsed only when
// a viewer is built.
struct Account {
    std::string id;
    std::string school_code;
    std::string full_name;
    std::string given_name;
    std::string kind;
    std::string roles;
    std::string password_hash;
    bool must_change_password = false;
    bool locked = false;
};

// The column order here must match the indexes account_of reads, 0 to 8.
constexpr const char* account_columns =
    "id, school_code, full_name, given_name, kind, roles, password_hash, must_change_password, "
    "locked";

Account account_of(const Statement& row) {
    return {row.text(0), row.text(1), row.text(2),         row.text(3),        row.text(4),
            row.text(5), row.text(6), row.integer(7) != 0, row.integer(8) != 0};
}

// where is appended to the SELECT as written and its values are bound from params. A query error
// and a missing row both give nullopt, and only the first matching row is read.
std::optional<Account> find_account(Database& db, const std::string& where,
                                    const std::vector<DbValue>& params) {
    auto prepared =
        db.query(std::string("SELECT ") + account_columns + " FROM accounts " + where, params);
    if (std::holds_alternative<DbError>(prepared)) return std::nullopt;
    auto& row = std::get<Statement>(prepared);
    if (!row.step()) return std::nullopt;
    return account_of(row);
}

// Returns JSON null instead of an error when the query fails or no school has this code; a null
// logo stays null rather than becoming text.
json school_json(Database& db, const std::string& code) {
    auto prepared = db.query("SELECT code, name, logo_url FROM schools WHERE code = ?1", {code});
    if (std::holds_alternative<DbError>(prepared)) return nullptr;
    auto& row = std::get<Statement>(prepared);
    if (!row.step()) return nullptr;
    return {{"code", row.text(0)},
            {"name", row.text(1)},
            {"logoUrl", row.is_null(2) ? json(nullptr) : json(row.text(2))}};
}

json viewer_json(Database& db, const Account& account, const json& scope_session_id) {
    // Parsing with exceptions off turns unreadable roles text into a discarded value, which
    // is_array rejects, so the viewer then gets an empty array.
    auto roles = json::parse(account.roles, nullptr, false);
    return {{"__typename", "Viewer"},
            {"id", account.id},
            {"fullName", account.full_name},
            {"givenName", account.given_name},
            {"kind", account.kind},
            {"roles", roles.is_array() ? roles : json::array()},
            {"school", school_json(db, account.school_code)},
            {"scopeSessionId", scope_session_id}};
}

json pending_json(const Account& account) {
    return {
        {"fullName", account.full_name}, {"givenName", account.given_name}, {"kind", account.kind}};
}

// Every answer carries a status name and a message key, null when no message is given.
json status(const char* name, const char* message = nullptr) {
    return {{"status", name}, {"message", message ? json(message) : json(nullptr)}};
}

// ---- tickets ----

std::string issue_ticket(Database& db, const char* kind, const std::string& account_id,
                         std::int64_t now) {
    // Only the digest of the ticket is stored; the plain ticket goes back to the caller once and
    // must be presented later to take_ticket.
    auto ticket = random_token();
    db.run(
        "INSERT INTO tickets (ticket_hash, kind, account_id, expires_at) VALUES (?1,?2,?3,?4)",
        {credential_digest(ticket), std::string(kind), account_id, now + Accounts::ticket_life_ms});
    return ticket;
}

// The account of a live, unused ticket of this kind, which is used up by taking it.
std::optional<std::string> take_ticket(Database& db, const std::string& ticket, const char* kind,
                                       std::int64_t now) {
    // Marking the ticket used and reading its account happen in one UPDATE, so of two calls with
    // the same ticket only one finds the unused row. A ticket of another kind, an expired one or
    // one already used matches nothing and gives nullopt.
    auto prepared = db.query(
        "UPDATE tickets SET used_at = ?3 WHERE ticket_hash = ?1 AND kind = ?2 AND used_at IS NULL "
        "AND expires_at > ?3 RETURNING account_id",
        {credential_digest(ticket), std::string(kind), now});
    if (std::holds_alternative<DbError>(prepared)) return std::nullopt;
    auto& row = std::get<Statement>(prepared);
    if (!row.step()) return std::nullopt;
    auto account_id = row.text(0);
    // Steps the statement to its end so no returned row is left pending before the statement is
    // released.
    while (row.step()) {
    }
    return account_id;
}

// ---- devices and sessions ----

json device_json(const Statement& row, const std::string& current_id) {
    // current marks the row of the device this request signs in on; lastSeenAt turns the stored
    // milliseconds into ISO time.
    return {{"id", row.text(0)},
            {"label", row.text(1)},
            {"platform", row.text(2)},
            {"lastSeenAt", iso_time(row.integer(3))},
            {"current", row.text(0) == current_id}};
}

// Other devices of the account that hold a live session, most recently used first.
std::vector<json> other_signed_in_devices(Database& db, const std::string& account_id,
                                          const std::string& device_id) {
    std::vector<json> devices;
    auto prepared = db.query(
        "SELECT d.id, d.label, d.platform, d.last_seen_at FROM devices d WHERE d.account_id = ?1 "
        "AND d.id <> ?2 AND EXISTS (SELECT 1 FROM sign_in_sessions s WHERE s.device_id = d.id "
        "AND s.revoked_at IS NULL) ORDER BY d.last_seen_at DESC",
        {account_id, device_id});
    if (auto* rows = std::get_if<Statement>(&prepared)) {
        while (rows->step()) devices.push_back(device_json(*rows, device_id));
    }
    return devices;
}

std::int64_t device_limit_of(Database& db, const std::string& school_code) {
    auto prepared = db.query("SELECT device_limit FROM schools WHERE code = ?1", {school_code});
    if (auto* row = std::get_if<Statement>(&prepared); row != nullptr && row->step()) {
        return row->integer(0);
    }
    // Falls back to a limit of one device when the school row cannot be read.
    return 1;
}

// Signs the account in on this device, or answers that the device limit is reached.
json sign_in_on_device(Database& db, const Account& account, const DeviceClaim& claim,
                       std::int64_t now, Accounts::Revocations& revoked) {
    const auto device_id = ensure_device(db, account.id, claim, now);
    const auto others = other_signed_in_devices(db, account.id, device_id);
    const auto max_devices = device_limit_of(db, account.school_code);
    // Only other devices with a live session count. With a limit of 2, two such devices refuse the
    // sign-in; one lets it go ahead as the second.
    if (static_cast<std::int64_t>(others.size()) >= max_devices) {
        json result = status("DEVICE_LIMIT_REACHED");
        auto current = db.query(
            "SELECT id, label, platform, last_seen_at FROM devices WHERE id = ?1", {device_id});
        auto& row = std::get<Statement>(current);
        row.step();
        // The DEVICE_LIMIT ticket lets resolve_device_limit finish this sign-in once the user
        // picks a device to sign out, and current and others list the choices.
        result["deviceLimit"] = {{"ticket", issue_ticket(db, "DEVICE_LIMIT", account.id, now)},
                                 {"maxDevices", max_devices},
                                 {"current", device_json(row, device_id)},
                                 {"others", others}};
        return result;
    }
    // One live session per device: signing in again replaces the old one.
    revoke_sessions(db, SessionsOf::device, device_id, "LOGOUT", now, revoked);
    const auto token = open_session(db, account.id, device_id, nullptr, now);
    json result = status("OK");
    result["sessionToken"] = token;
    // A plain sign-in carries no scope session, so scopeSessionId is null.
    result["viewer"] = viewer_json(db, account, nullptr);
    return result;
}

}  // namespace

// Builds a version 7 UUID. It fills 16 random bytes, then overwrites the first six with now_ms in
// big-endian order: bits 40 to 47 at i = 0, down to the lowest byte at i = 5. Byte 6 gets version
// 7 in its high nibble and byte 8 the variant bits 10, keeping their remaining random bits. The
// text is 36 characters of hex and dashes, plus the terminator the 37-byte buffer holds.
std::string uuid_v7(std::int64_t now_ms) {
    std::array<unsigned char, 16> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    for (int i = 0; i < 6; ++i) {
        bytes[static_cast<std::size_t>(i)] =
            static_cast<unsigned char>((static_cast<std::uint64_t>(now_ms) >> (40 - 8 * i)) & 0xFF);
    }
    bytes[6] = static_cast<unsigned char>(0x70 | (bytes[6] & 0x0F));
    bytes[8] = static_cast<unsigned char>(0x80 | (bytes[8] & 0x3F));
    std::array<char, 37> text{};
    std::snprintf(text.data(), text.size(),
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text.data();
}

Answer Accounts::login(const json& input, const CallerHeaders& caller) {
    const auto now = clock_.now_ms();
    const std::string username = input.value("username", std::string());
    const std::string code = input.value("schoolCode", std::string());
    const std::string password = input.value("password", std::string());
    // Attempts are counted per school code and username pair, for example "s1|u7", whether or not
    // such an account exists.
    const std::string limit_key = code + "|" + username;
    std::optional<Account> candidate;
    // The lookup and the rate check share one pass through the store, and a limited caller gets no
    // password check at all.
    const bool limited = store_.with([&](Database& db) {
        candidate = find_account(db, "WHERE school_code = ?1 AND username = ?2", {code, username});
        return rate_limited(db, limit_key, now);
    });
    if (limited) return status("RATE_LIMITED", "Đã thử quá nhiều lần. Chờ ít phút rồi thử lại.");
    // Checking a password is slow on purpose; it runs outside the store's lock so that a class
    // signing in at once does not hold up every other request.
    const bool matches = candidate && password_matches(candidate->password_hash, password);
    Revocations revoked;
    // The account is read again by id in this second pass, so one removed while the password was
    // being checked is refused like a wrong password.
    auto answer = store_.with([&](Database& db) -> Answer {
        const auto account =
            matches ? find_account(db, "WHERE id = ?1", {candidate->id}) : std::nullopt;
        // A password changed while it was being checked does not let the old one in.
        if (!account || account->password_hash != candidate->password_hash) {
            // Only failures are recorded: a wrong password, an unknown user and an account changed
            // mid-check all count against the limit key.
            record_failure(db, limit_key, now);
            return status("INVALID_CREDENTIALS");
        }
        // The locked and client checks come after the password, so their answers are given only
        // once the password has matched.
        if (account->locked) {
            return Refusal{"FORBIDDEN", "LOCKED",
                           "Tài khoản đang tạm khoá. Nhờ nhà trường hỗ trợ để mở lại."};
        }
        // client counts as APP when absent, so only callers that name another client let
        // non-student accounts in.
        if (input.value("client", std::string("APP")) == "APP" && account->kind != "STUDENT") {
            return status("APP_STUDENTS_ONLY");
        }
        // No session is opened yet; complete_first_password takes this ticket to finish signing
        // in.
        if (account->must_change_password) {
            json result = status("PASSWORD_CHANGE_REQUIRED");
            result["passwordChangeTicket"] = issue_ticket(db, "FIRST_PASSWORD", account->id, now);
            result["pendingAccount"] = pending_json(*account);
            return result;
        }
        return sign_in_on_device(db, *account, device_claim(caller, input.value("device", json())),
                                 now, revoked);
    });
    // Revocations are announced after the store callback has returned, outside the lock.
    announce(revoked);
    return answer;
}

json Accounts::complete_first_password(const json& input, const CallerHeaders& caller) {
    const auto now = clock_.now_ms();
    const std::string ticket = input.value("ticket", std::string());
    const std::string new_password = input.value("newPassword", std::string());
    Revocations revoked;
    auto answer = store_.with([&](Database& db) -> json {
        // Taking the ticket marks it used at once; it is released below only when the new password
        // is refused.
        const auto account_id = take_ticket(db, ticket, "FIRST_PASSWORD", now);
        const auto account =
            account_id ? find_account(db, "WHERE id = ?1", {*account_id}) : std::nullopt;
        if (!account) return status("TICKET_EXPIRED");
        // The slip password is the one the account still has; compare against its hash.
        const bool same_as_slip = password_matches(account->password_hash, new_password);
        // The new password goes in a second time only when it matches the current hash; otherwise
        // that argument is an empty string.
        const auto problem = first_password_problem(account->kind, account->full_name, new_password,
                                                    same_as_slip ? new_password : "");
        if (problem) {
            // The ticket stays usable for another try within its five minutes.
            db.run("UPDATE tickets SET used_at = NULL WHERE ticket_hash = ?1",
                   {credential_digest(ticket)});
            json result = status("INVALID_NEW_PASSWORD", problem->message.c_str());
            result["fieldErrors"] = json::array({{{"field", "newPassword"},
                                                  {"code", problem->code},
                                                  {"message", problem->message}}});
            return result;
        }
        const auto hash = hash_password(new_password);
        if (!hash) return status("INVALID_NEW_PASSWORD", "Không lưu được mật khẩu.");
        // The new hash and the cleared must_change_password are written together, so the next
        // login goes straight to sign_in_on_device.
        db.run("UPDATE accounts SET password_hash = ?2, must_change_password = 0 WHERE id = ?1",
               {account->id, *hash});
        // No device object from the input is passed here, only the caller headers.
        return sign_in_on_device(db, *account, device_claim(caller, json()), now, revoked);
    });
    announce(revoked);
    return answer;
}

json Accounts::resolve_device_limit(const std::string& ticket, const std::string& device_id,
                                    const CallerHeaders& caller) {
    const auto now = clock_.now_ms();
    Revocations revoked;
    auto answer = store_.with([&](Database& db) -> json {
        // Only a DEVICE_LIMIT ticket is accepted. sign_in_on_device can still answer
        // DEVICE_LIMIT_REACHED with a fresh ticket if the limit is still reached, for example when
        // device_id names no device of this account.
        const auto account_id = take_ticket(db, ticket, "DEVICE_LIMIT", now);
        const auto account =
            account_id ? find_account(db, "WHERE id = ?1", {*account_id}) : std::nullopt;
        if (!account) return status("TICKET_EXPIRED");
        auto owned = db.query("SELECT 1 FROM devices WHERE id = ?1 AND account_id = ?2",
                              {device_id, account->id});
        // The chosen device is signed out only when it belongs to this account; an unknown id
        // skips the revocation.
        if (auto* row = std::get_if<Statement>(&owned); row != nullptr && row->step()) {
            revoke_sessions(db, SessionsOf::device, device_id, "USER_CHOICE", now, revoked);
        }
        return sign_in_on_device(db, *account, device_claim(caller, json()), now, revoked);
    });
    announce(revoked);
    return answer;
}

bool Accounts::logout(const CallerHeaders& caller) {
    // Without a bearer token nothing is revoked and the answer is false.
    if (!caller.bearer_token) return false;
    const auto now = clock_.now_ms();
    Revocations revoked;
    store_.with([&](Database& db) {
        revoke_sessions(db, SessionsOf::token_digest, credential_digest(*caller.bearer_token),
                        "LOGOUT", now, revoked);
    });
    announce(revoked);
    // True only when at least one session matching this token's digest was revoked.
    return !revoked.empty();
}

void Accounts::announce(const Revocations& revoked) const {
    // Skips the callback when no handler is set or nothing was revoked.
    if (on_revoked_ && !revoked.empty()) on_revoked_(revoked);
}

SessionRead Accounts::read_session(const CallerHeaders& caller) {
    // No token gives no viewer and no reason. A token with no session reads as EXPIRED, and a
    // revoked one gives its stored reason.
    if (!caller.bearer_token) return {nullptr, nullptr};
    const auto now = clock_.now_ms();
    return store_.with([&](Database& db) -> SessionRead {
        const auto session = find_session(db, *caller.bearer_token);
        if (!session) return {nullptr, "EXPIRED"};
        if (session->revoked_reason) return {nullptr, *session->revoked_reason};
        auto found = viewer(db, session->account_id,
                            session->scope_session_id ? json(*session->scope_session_id) : json());
        // A session whose account no longer exists also reads as EXPIRED.
        if (found.is_null()) return {nullptr, "EXPIRED"};
        // Each successful read refreshes the device's last_seen_at, which orders the device list
        // shown when the limit is reached.
        db.run("UPDATE devices SET last_seen_at = ?2 WHERE id = ?1", {session->device_id, now});
        return {found, nullptr, session->device_id};
    });
}

json Accounts::viewer(Database& db, const std::string& account_id,
                      const json& scope_session_id) const {
    const auto account = find_account(db, "WHERE id = ?1", {account_id});
    // Returns JSON null when no account has this id.
    return account ? viewer_json(db, *account, scope_session_id) : json();
}

json Accounts::school(const std::string& code) {
    return store_.with([&](Database& db) { return school_json(db, code); });
}

}  // namespace veltra::server
