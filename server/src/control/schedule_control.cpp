/*
 * Registers control actions that move a class session between statuses, and one that creates a
 * join link. Each status action runs change_status in one store call. change_status updates the
 * row only when its current status is among the change's from statuses, and revokes sign-in
 * sessions tied to the class when the change closes it. After the store call, the collected
 * revocations are announced and, for a change with a closed reason, the class-closed listener is
 * told. join-link-create checks the role, the times, the account, the session and the enrolment,
 * in that order, before it creates the link.
 */
#include "control/schedule_control.hpp"

#include <array>

#include "accounts/sign_in_sessions.hpp"
#include "control/account_control.hpp"
#include "schedule/join_links.hpp"
#include "schedule/school_time.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// A change of a class session's status: which statuses it applies to, and what it leaves.
struct StatusChange {
    const char* from_sql;  // SQL list of the statuses the change applies to
    const char* to;
    const char* ended_reason;   // nullptr: the class is not over
    const char* revoke_reason;  // for join-link sessions limited to the class
    const char* closed_reason;  // told to the listener
};

// Opening sets no end time and revokes nothing. Ending and cancelling both set ended_at, but only
// ending records an ended_reason; cancelling leaves it null.
constexpr StatusChange open_class{"('SCHEDULED')", "OPEN", nullptr, nullptr, nullptr};
constexpr StatusChange end_class{"('OPEN')", "ENDED", "TEACHER", "SESSION_ENDED", "TEACHER"};
constexpr StatusChange cancel_class{"('SCHEDULED', 'OPEN')", "CANCELLED", nullptr,
                                    "SESSION_CANCELLED", "CANCELLED"};

std::optional<std::string> status_of(Database& db, const std::string& session_id) {
    auto prepared = db.query("SELECT status FROM class_sessions WHERE id = ?1", {session_id});
    auto* row = std::get_if<Statement>(&prepared);
    if (row == nullptr || !row->step()) return std::nullopt;
    return row->text(0);
}

ControlResult change_status(Database& db, const json& body, const StatusChange& change,
                            std::int64_t now, Revocations& revoked) {
    const auto* session_id = text_member(body, "sessionId");
    if (session_id == nullptr) return bad_control_request("cần \"sessionId\"");
    // revoke_reason alone decides whether the change closes the class, which in turn sets ended_at
    // and triggers the revocation.
    const bool closes = change.revoke_reason != nullptr;
    // The statement text is built from the fixed lists above only; values are parameters.
    db.run(std::string("UPDATE class_sessions SET status = ?2, ended_at = ?3, ended_reason = ?4 "
                       "WHERE id = ?1 AND status IN ") +
               change.from_sql,
           {*session_id, std::string(change.to), closes ? DbValue(now) : DbValue(nullptr),
            change.ended_reason ? DbValue(change.ended_reason) : DbValue(nullptr)});
    // Zero changed rows means either there is no such session or its status is outside from_sql,
    // and status_of tells the two apart. For example, class-end on a SCHEDULED session answers
    // with a conflict naming SCHEDULED.
    if (db.changes() == 0) {
        const auto status = status_of(db, *session_id);
        if (!status) return control_not_found("không có buổi học " + *session_id);
        return control_conflict("buổi học đang ở trạng thái " + *status);
    }
    // Revocations are gathered into revoked for the caller to announce once the store call
    // returns.
    if (closes)
        revoke_sessions(db, SessionsOf::scope, *session_id, change.revoke_reason, now, revoked);
    return json{{"sessionId", *session_id}, {"status", change.to}};
}

// An optional ISO time member, or the refusal for one that does not parse.
std::variant<std::optional<std::int64_t>, ControlRefusal> time_member(const json& body,
                                                                      const char* key) {
    // An absent or null member means no limit. Any other value must be text that parse_iso_time
    // accepts, so a number is refused too.
    if (!body.contains(key) || body.at(key).is_null()) return std::optional<std::int64_t>();
    const auto* text = text_member(body, key);
    const auto parsed = text ? parse_iso_time(*text) : std::nullopt;
    if (!parsed) {
        return bad_control_request(std::string("\"") + key +
                                   "\" phải là thời điểm ISO UTC, ví dụ 2026-09-29T12:00:00Z");
    }
    return parsed;
}

ControlResult create_link(Database& db, const json& body, std::int64_t now) {
    const auto* session_id = text_member(body, "sessionId");
    const std::string role = body.value("role", std::string("STUDENT"));
    if (session_id == nullptr || (role != "STUDENT" && role != "ASSISTANT" && role != "TEACHER")) {
        return bad_control_request(
            "cần \"sessionId\"; \"role\" là STUDENT, ASSISTANT hoặc TEACHER");
    }
    auto from = time_member(body, "validFrom");
    if (auto* refusal = std::get_if<ControlRefusal>(&from)) return *refusal;
    auto until = time_member(body, "validUntil");
    if (auto* refusal = std::get_if<ControlRefusal>(&until)) return *refusal;
    auto account = account_in_body(db, body);
    if (auto* refusal = std::get_if<ControlRefusal>(&account)) return *refusal;
    // The session's existence is checked only after the role, the times and the account, so a body
    // with several problems gets the earliest refusal.
    if (!status_of(db, *session_id)) return control_not_found("không có buổi học " + *session_id);
    const auto& account_id = std::get<std::string>(account);
    // The link's role must equal the account's enrolment role in the subject of this session. A
    // teacher asking for a STUDENT link is refused as a conflict.
    auto enrolled = db.query(
        "SELECT 1 FROM enrolments e JOIN class_sessions cs ON cs.subject_id = e.subject_id "
        "WHERE cs.id = ?1 AND e.account_id = ?2 AND e.role = ?3",
        {*session_id, account_id, role});
    // Link roles are named like the enrolment roles they need.
    if (auto* row = std::get_if<Statement>(&enrolled); row == nullptr || !row->step()) {
        return control_conflict("tài khoản không thuộc lớp này với vai trò " + role);
    }
    const NewJoinLink link{*session_id, account_id, role,
                           std::get<std::optional<std::int64_t>>(from),
                           std::get<std::optional<std::int64_t>>(until)};
    // The answer carries the token that create_join_link returns, together with the session and
    // the role.
    return json{
        {"token", create_join_link(db, link, now)}, {"sessionId", *session_id}, {"role", role}};
}

}  // namespace

void add_schedule_actions(DevControl& control, Store& store, const ServerClock& clock,
                          Accounts& accounts, const ClassClosedListener& on_class_closed) {
    // on_class_closed is copied into every action, while store, clock and accounts are held by
    // reference and must outlive the actions.
    const auto status_action = [&store, &clock, &accounts,
                                on_class_closed](const StatusChange& change) -> ControlAction {
        // Each action keeps its own copy of the StatusChange constant it was built from.
        return [&store, &clock, &accounts, on_class_closed, change](const json& body) {
            Revocations revoked;
            auto result = store.with([&](Database& db) {
                return change_status(db, body, change, clock.now_ms(), revoked);
            });
            // This is called even when the change was refused, in which case nothing was added to
            // revoked.
            accounts.announce(revoked);
            if (change.closed_reason != nullptr && on_class_closed &&
                std::holds_alternative<json>(result)) {
                // Only ending and cancelling carry a closed reason, so opening never calls the
                // listener. The session id comes from the successful answer.
                on_class_closed(std::get<json>(result)["sessionId"], change.closed_reason);
            }
            return result;
        };
    };
    control.add("class-open", "Mở buổi học {sessionId}", status_action(open_class));
    control.add("class-end", "Kết thúc buổi học đang mở {sessionId}", status_action(end_class));
    control.add("class-cancel", "Huỷ buổi học chưa kết thúc {sessionId}",
                status_action(cancel_class));
    control.add(
        "join-link-create",
        "Tạo liên kết vào lớp {sessionId, school, username, role?, validFrom?, "
        "validUntil?}; trả mã một lần",
        [&store, &clock](const json& body) {
            // All the checks and the insert of the link run within one store.with call.
            return store.with([&](Database& db) { return create_link(db, body, clock.now_ms()); });
        });
}

}  // namespace veltra::server
