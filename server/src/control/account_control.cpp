/*
 * Registers the school and account control actions and runs each one in a single store
 * transaction. set_device_limit, reset_password, end_sessions and staff_token all find their
 * account or school in the JSON body, change the database, and collect ended sessions in a shared
 * Revocations list. The announced wrapper supplies that list. It commits only when the action
 * returns JSON, and afterwards passes the list to Accounts::announce so open connections learn of
 * the sign-outs. account_in_body is the lookup shared by every action that names an account with
 * {"school", "username"}.
 */
#include "control/account_control.hpp"

#include <algorithm>
#include <array>

#include "accounts/credentials.hpp"
#include "accounts/sign_in_sessions.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// Upper bound for "limit" in school-device-limit; values from 1 to this are accepted.
constexpr std::int64_t max_device_limit = 20;

// Reasons a session can be ended with; "LOGOUT" is the account's own doing.
constexpr std::array<std::string_view, 8> revoke_reasons{
    "EXPIRED",        "LINK_SWITCH",       "LOCKED",        "PASSWORD_RESET",
    "POLICY_REDUCED", "SESSION_CANCELLED", "SESSION_ENDED", "USER_CHOICE"};

// Signs out the least recently used machines of each account of the school beyond `limit`.
void enforce_device_limit(Database& db, const std::string& school, std::int64_t limit,
                          std::int64_t now, Revocations& revoked) {
    // Only machines with at least one unrevoked session are listed. The ordering groups rows by
    // account, newest last_seen_at first, with id as the tie-break, so that counting down each
    // group keeps the most recent machines.
    auto prepared = db.query(
        "SELECT d.id, d.account_id FROM devices d JOIN accounts a ON a.id = d.account_id "
        "WHERE a.school_code = ?1 AND EXISTS (SELECT 1 FROM sign_in_sessions s "
        "WHERE s.device_id = d.id AND s.revoked_at IS NULL) "
        "ORDER BY d.account_id, d.last_seen_at DESC, d.id DESC",
        {school});
    // Device ids are collected first and revoked only after the statement has been stepped to its
    // end, so the query never reads rows that the revocations are changing.
    std::vector<std::string> beyond;
    // A failed prepare leaves `beyond` empty, and nothing is signed out.
    if (auto* rows = std::get_if<Statement>(&prepared)) {
        std::string account;
        std::int64_t kept = 0;
        while (rows->step()) {
            // Rows come grouped by account, newest machine first.
            if (rows->text(1) != account) {
                account = rows->text(1);
                kept = 0;
            }
            // With limit 2 and machines m1, m2, m3 of one account, newest first: kept becomes 1,
            // 2, 3, and only m3 is added. The next account starts again at 0.
            if (++kept > limit) beyond.push_back(rows->text(0));
        }
    }
    for (const auto& device_id : beyond) {
        revoke_sessions(db, SessionsOf::device, device_id, "POLICY_REDUCED", now, revoked);
    }
}

// The limit must be an integer from 1 to 20. Lowering it signs out the excess machines at once, in
// the same transaction as the update.
ControlResult set_device_limit(Database& db, const json& body, std::int64_t now,
                               Revocations& revoked) {
    const auto* school = text_member(body, "school");
    const auto limit = body.find("limit");
    if (school == nullptr || limit == body.end() || !limit->is_number_integer() || *limit < 1 ||
        *limit > max_device_limit) {
        return bad_control_request("cần \"school\" và \"limit\" (số nguyên 1–20)");
    }
    db.run("UPDATE schools SET device_limit = ?2 WHERE code = ?1",
           {*school, limit->get<std::int64_t>()});
    // No row changed means no school has this code, and the result is 404. The device pass does
    // not run.
    if (db.changes() == 0) return control_not_found("không có trường " + *school);
    enforce_device_limit(db, *school, limit->get<std::int64_t>(), now, revoked);
    // signedOut counts every entry revoke_sessions appended to `revoked`. That list starts empty
    // for each call made through announced.
    return json{{"school", *school}, {"deviceLimit", *limit}, {"signedOut", revoked.size()}};
}

// Stores the new hash with must_change_password set, then ends every session of the account with
// reason PASSWORD_RESET.
ControlResult reset_password(Database& db, const json& body, std::int64_t now,
                             Revocations& revoked) {
    const auto* password = text_member(body, "password");
    if (password == nullptr) return bad_control_request("cần \"password\" (mật khẩu trên phiếu)");
    auto account = account_in_body(db, body);
    if (auto* refusal = std::get_if<ControlRefusal>(&account)) return *refusal;
    const auto hash = hash_password(*password);
    // A hashing failure is reported as 409 before anything is written.
    if (!hash) return control_conflict("không băm được mật khẩu");
    const auto& account_id = std::get<std::string>(account);
    db.run("UPDATE accounts SET password_hash = ?2, must_change_password = 1 WHERE id = ?1",
           {account_id, *hash});
    revoke_sessions(db, SessionsOf::account, account_id, "PASSWORD_RESET", now, revoked);
    return json{{"accountId", account_id}, {"signedOut", revoked.size()}};
}

// The reason must be one of the eight in revoke_reasons, matched exactly. Anything else, or a
// missing reason, is a 400.
ControlResult end_sessions(Database& db, const json& body, std::int64_t now, Revocations& revoked) {
    const auto* reason = text_member(body, "reason");
    if (reason == nullptr ||
        std::find(revoke_reasons.begin(), revoke_reasons.end(), *reason) == revoke_reasons.end()) {
        return bad_control_request("\"reason\" phải là một lý do đăng xuất, ví dụ \"EXPIRED\"");
    }
    auto account = account_in_body(db, body);
    if (auto* refusal = std::get_if<ControlRefusal>(&account)) return *refusal;
    const auto& account_id = std::get<std::string>(account);
    revoke_sessions(db, SessionsOf::account, account_id, *reason, now, revoked);
    return json{{"accountId", account_id}, {"signedOut", revoked.size()}};
}

// A sign-in token for a teacher of the school, so that a test can act as the teacher with the
// app's own board client. Only staff get one: a student signs in through the app.
ControlResult staff_token(Database& db, const json& body, std::int64_t now, Revocations&) {
    auto account = account_in_body(db, body);
    if (auto* refusal = std::get_if<ControlRefusal>(&account)) return *refusal;
    const auto& account_id = std::get<std::string>(account);
    // Only accounts whose kind is not STUDENT pass. A failed prepare is reported with the same 409
    // as a student account.
    auto prepared =
        db.query("SELECT 1 FROM accounts WHERE id = ?1 AND kind <> 'STUDENT'", {account_id});
    auto* staff = std::get_if<Statement>(&prepared);
    if (staff == nullptr || !staff->step()) {
        return control_conflict("tài khoản này không phải giáo viên");
    }
    // The machine description is built from the account id.
    const auto device_id =
        ensure_device(db, account_id, {"staff-token:" + account_id, "Máy giáo viên", "TEST"}, now);
    return json{{"accountId", account_id},
                {"sessionToken", open_session(db, account_id, device_id, nullptr, now)}};
}

using AccountAction = ControlResult (*)(Database&, const json&, std::int64_t, Revocations&);

// Runs an action in one transaction of the store and announces the sessions it ended.
ControlAction announced(Store& store, const ServerClock& clock, Accounts& accounts,
                        AccountAction action) {
    // The lambda captures store, clock and accounts by reference, so those objects must outlive
    // the registered action.
    return [&store, &clock, &accounts, action](const json& body) {
        Revocations revoked;
        auto result = store.with([&](Database& db) {
            Transaction transaction(db);
            // All actions share one now_ms reading, taken inside the transaction.
            auto done = action(db, body, clock.now_ms(), revoked);
            // Only a JSON result is committed. A refusal leaves the transaction uncommitted and
            // clears `revoked`, so nothing that was not stored gets announced.
            if (std::holds_alternative<json>(done))
                transaction.commit();
            else
                revoked.clear();
            return done;
        });
        // The announcement is made after store.with has returned, outside the database callback.
        // It also runs, with an empty list, for actions that end no session.
        accounts.announce(revoked);
        return result;
    };
}

}  // namespace

// Both members must be non-empty strings (text_member rejects ""). A missing member is a 400. An
// unknown account, or a failed prepare, is a 404.
std::variant<std::string, ControlRefusal> account_in_body(Database& db, const json& body) {
    const auto* school = text_member(body, "school");
    const auto* username = text_member(body, "username");
    if (school == nullptr || username == nullptr) {
        return bad_control_request("cần \"school\" và \"username\"");
    }
    auto prepared = db.query("SELECT id FROM accounts WHERE school_code = ?1 AND username = ?2",
                             {*school, *username});
    auto* row = std::get_if<Statement>(&prepared);
    if (row == nullptr || !row->step()) {
        return control_not_found("không có tài khoản " + *username + " ở trường " + *school);
    }
    return row->text(0);
}

// All four actions go through announced, including staff-token, which never fills its Revocations
// list.
void add_account_actions(DevControl& control, Store& store, const ServerClock& clock,
                         Accounts& accounts) {
    control.add("school-device-limit",
                "Đặt số máy được dùng cùng lúc của trường; máy vượt quá bị đăng xuất",
                announced(store, clock, accounts, set_device_limit));
    control.add("password-reset", "Đặt lại mật khẩu phiếu cho tài khoản và đăng xuất mọi máy",
                announced(store, clock, accounts, reset_password));
    control.add("session-revoke", "Đăng xuất mọi phiên của tài khoản với lý do",
                announced(store, clock, accounts, end_sessions));
    control.add("staff-token", "Mã đăng nhập của một giáo viên cho bài kiểm thử {school, username}",
                announced(store, clock, accounts, staff_token));
}

}  // namespace veltra::server
