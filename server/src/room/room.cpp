/*
 * Decides how a signed-in caller gets into a class: reading the entry state, taking or leaving a
 * waiting-room place, joining or leaving the room with a media token, and recording focus reports.
 * Every public call runs through change(), which resolves the caller from the session headers,
 * runs the work in one database transaction and publishes the collected notices only when the
 * answer is JSON. Four calls first go through in_class(), which locates the subject, role and
 * current class session. entry_state turns a located class into the state that join_lobby and
 * join_session branch on, and enter_room writes the seat and hands out the tokens.
 */
#include "room/room.hpp"

#include "accounts/credentials.hpp"
#include "room/lobby.hpp"
#include "schedule/school_time.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// Focus reports carry the machine's own time text; anything longer is not a time.
constexpr std::size_t max_occurred_at_chars = 64;

// The signed-in account behind a call.
struct Caller {
    std::string account_id;
    std::string full_name;
    std::string school_code;
    // Empty for a sign-in without a device: join_lobby and join_session refuse then, while
    // report_focus stores NULL.
    std::string device_id;
    std::optional<std::string> scope_session_id;  // a join-link sign-in reaches one class only
};

// A class found for a caller: the subject, the class session it means now (if any) and the
// caller's role in it.
struct Located {
    SubjectRow subject;
    // Empty when the subject has no class session for now; entry_state reads that as
    // NO_LESSON_TODAY.
    std::optional<ClassRow> row;
    // Any role other than STUDENT counts as staff in join_session and enters without the lobby.
    std::string role;
};
// A class the caller's school does not have; in_class answers it with the caller-chosen `missing`
// value instead of a refusal.
struct NoClass {};

Refusal forbidden(const char* reason, const char* message) {
    return {"FORBIDDEN", reason, message};
}
Refusal bad_request(const char* message) {
    // An empty reason means the refusal carries only a code and a message.
    return {"BAD_REQUEST", "", message};
}
// Seats and waiting places belong to a device: a sign-in without one cannot take them.
Refusal no_device() {
    return bad_request("Cần đăng nhập trên một thiết bị");
}

std::variant<Caller, Refusal> caller_of(Accounts& accounts, const CallerHeaders& headers) {
    const auto session = accounts.read_session(headers);
    if (!session.viewer.is_object()) {
        // A missing or non-string reason counts as expiry; any other reason string R gives
        // SESSION_REVOKED with revokedReason R.
        const auto reason = session.signed_out_reason.is_string()
                                ? session.signed_out_reason.get<std::string>()
                                : std::string("EXPIRED");
        if (reason == "EXPIRED") {
            return Refusal{"UNAUTHENTICATED", "SESSION_EXPIRED", "Phiên đăng nhập đã hết hạn"};
        }
        return Refusal{"UNAUTHENTICATED",
                       "SESSION_REVOKED",
                       "Phiên đăng nhập đã kết thúc",
                       {{"revokedReason", reason}}};
    }
    const auto& viewer = session.viewer;
    const auto& scope = viewer.at("scopeSessionId");
    // viewer.at() throws when a field is absent, so a signed-in session must carry id, fullName,
    // school.code and scopeSessionId.
    return Caller{viewer.at("id").get<std::string>(), viewer.at("fullName").get<std::string>(),
                  viewer.at("school").at("code").get<std::string>(), session.device_id,
                  scope.is_string() ? std::optional(scope.get<std::string>()) : std::nullopt};
}

std::variant<Located, NoClass, Refusal> locate(Database& db, const Caller& caller,
                                               const ClassAddress& address, std::int64_t now) {
    // The subject is looked up only within the caller's school, so an address in another school is
    // NoClass, not forbidden.
    const auto subject = find_subject(db, address, caller.school_code);
    if (!subject) return NoClass{};
    const auto role = class_role(db, subject->id, caller.account_id);
    // Membership is checked before the session lookup, so a non-member is refused even for a class
    // with no lesson now.
    if (!role) {
        return forbidden("ROOM_FORBIDDEN", "Bạn không thuộc lớp này");
    }
    auto row = find_class(db, *subject, address.session_id, now);
    // An explicit session id that does not resolve is NoClass; without one, a missing row just
    // means no lesson now.
    if (address.session_id && !row) return NoClass{};
    // A join-link sign-in is refused unless the class resolved to exactly its session, including
    // when no session resolved at all.
    if (caller.scope_session_id && (!row || row->id != *caller.scope_session_id)) {
        return forbidden("SCOPE_SESSION_MISMATCH",
                         "Liên kết của bạn chỉ dùng cho một buổi học khác");
    }
    return Located{*subject, std::move(row), *role};
}

// Checks run in order, so an ended class reads ENDED even for a removed student, and any status
// other than OPEN or ENDED reads NOT_YET. A lock stops only accounts with no device present in the
// session.
const char* entry_state(Database& db, const Located& place, const std::string& account_id) {
    if (!place.row) return "NO_LESSON_TODAY";
    const auto& row = *place.row;
    if (row.status == "ENDED") return "ENDED";
    if (row.status != "OPEN") return "NOT_YET";
    if (!removal_json(db, row.id, account_id).is_null()) return "REMOVED";
    if (row.room_locked && !present_device(db, row.id, account_id)) return "ROOM_LOCKED";
    return "OPEN";
}

json session_or_null(Database& db, const Located& place, const Caller& caller) {
    if (!place.row) return nullptr;
    return class_session_json(db, place.subject, *place.row, caller.account_id, place.role);
}

json entry_json(Database& db, const Located& place, const Caller& caller, std::int64_t now) {
    const auto session = session_or_null(db, place, caller);
    const auto& subject = place.subject;
    const auto& row = place.row;
    // Times are null without a row; teacherPresent and link are copied from the session JSON and
    // fall back to false and null when there is none.
    return {{"state", entry_state(db, place, caller.account_id)},
            {"role", place.role},
            {"subjectId", subject.id},
            {"subjectName", subject.name},
            {"className", subject.class_name},
            {"language", subject.language},
            {"teacher", staff_json(db, subject.id, "TEACHER")},
            {"assistant", staff_json(db, subject.id, "ASSISTANT")},
            {"startsAt", row ? json(iso_time(row->starts_at)) : json(nullptr)},
            {"endsAt", row ? json(iso_time(row->ends_at)) : json(nullptr)},
            {"opensAt", row ? json(iso_time(row->opens_at)) : json(nullptr)},
            {"session", session},
            {"next", next_lesson_json(db, subject, row ? row->id : "", now)},
            {"teacherPresent", session.is_null() ? json(false) : session.at("teacherPresent")},
            {"link", session.is_null() ? json(nullptr) : session.at("link")},
            {"requireWorkingDevices", false}};
}

// Nothing comes back on a query error, on no row or on a NULL first column alike; a found 0 still
// counts as a value.
std::optional<std::int64_t> optional_integer(Database& db, std::string_view sql,
                                             const std::vector<DbValue>& params) {
    auto prepared = db.query(sql, params);
    auto* row = std::get_if<Statement>(&prepared);
    if (row == nullptr || !row->step() || row->is_null(0)) return std::nullopt;
    return row->integer(0);
}

// Why a student asks to wait: another of their devices is in class, they left the app while
// focus mode held them, they had been in class before, or this is their first entry.
LobbyEntry new_entry(Database& db, const std::string& session_id, const Caller& caller) {
    // Starts with reason FIRST and no left time; the checks below overwrite these.
    LobbyEntry entry{"", session_id, caller.account_id, caller.device_id, "", "FIRST", "", 0, {}};
    const auto present = present_device(db, session_id, caller.account_id);
    // Another seated device outranks every other reason; the caller's own device falls through to
    // the left-time checks.
    if (present && *present != caller.device_id) {
        entry.reason = "OTHER_DEVICE";
        return entry;
    }
    entry.left_class_at = optional_integer(
        db, "SELECT left_at FROM presence WHERE class_session_id = ?1 AND account_id = ?2",
        {session_id, caller.account_id});
    // No presence row with a left time keeps the reason FIRST.
    if (!entry.left_class_at) return entry;
    // Only the latest focus report counts: the SQL comparison yields 1 or 0, and no report at all
    // reads as 0, giving REJOIN.
    const auto left_app =
        optional_integer(db,
                         "SELECT event = 'LEFT_APP' FROM focus_reports WHERE class_session_id = ?1 "
                         "AND account_id = ?2 ORDER BY id DESC LIMIT 1",
                         {session_id, caller.account_id});
    entry.reason = left_app.value_or(0) != 0 ? "LEFT_FOCUS" : "REJOIN";
    return entry;
}

// Every join outcome shares this shape; callers fill in only the fields their outcome needs.
json join_answer(const char* outcome) {
    return {{"outcome", outcome},          {"token", nullptr},
            {"session", nullptr},          {"role", nullptr},
            {"otherDeviceLabel", nullptr}, {"canSwitch", false},
            {"opensAt", nullptr},          {"rejoinToken", nullptr},
            {"roomKind", nullptr},         {"groupId", nullptr}};
}

bool fresh_readmission(Database& db, const std::string& session_id, const std::string& account_id,
                       std::int64_t now) {
    // readmitted_at must be at or after now minus admission_life_ms, so a readmission exactly that
    // old still counts.
    return optional_integer(db,
                            "SELECT readmitted_at FROM removals WHERE class_session_id = ?1 "
                            "AND account_id = ?2 AND readmitted_at >= ?3",
                            {session_id, account_id, now - admission_life_ms})
        .has_value();
}

bool switch_device(const json& arguments) {
    const auto found = arguments.find("switchDevice");
    // Only a JSON true asks for the switch; a missing key, the string "true" or any other type
    // does not.
    return found != arguments.end() && found->is_boolean() && found->get<bool>();
}

// A rejoin token from the caller's last seat, within the grace after leaving.
bool valid_rejoin(Database& db, const std::string& session_id, const Caller& caller,
                  const json& arguments, std::int64_t now) {
    const auto found = arguments.find("rejoinToken");
    if (found == arguments.end() || !found->is_string()) return false;
    const auto& rejoin_token = *found;
    // The token is matched by its credential digest, and holds while the seat is open or was left
    // at most rejoin_grace_ms ago.
    return optional_integer(
               db,
               "SELECT 1 FROM presence WHERE class_session_id = ?1 AND account_id = ?2 "
               "AND rejoin_token_hash = ?3 AND (left_at IS NULL OR left_at >= ?4)",
               {session_id, caller.account_id, credential_digest(rejoin_token.get<std::string>()),
                now - rejoin_grace_ms})
        .has_value();
}

std::string device_label(Database& db, const std::string& device_id) {
    auto prepared = db.query("SELECT label FROM devices WHERE id = ?1", {device_id});
    auto* row = std::get_if<Statement>(&prepared);
    // An unknown device gives an empty label rather than a refusal.
    return row != nullptr && row->step() ? row->text(0) : std::string();
}

// Everything needed to seat a caller in a class.
struct Seat {
    // These are references, so a Seat must not outlive the join_session call that builds it.
    const Located& place;
    const Caller& caller;
    const MediaSettings& media;
    std::int64_t now;
};

// Seats the caller: they are in the room on this device from now on, with a new rejoin token
// for coming back after a short loss, and a media token for the class's room.
Answer enter_room(Database& db, const Seat& seat, std::vector<Notice>& notices) {
    // place.row is dereferenced unchecked, so callers reach here only with a located row, as
    // join_session does after its state checks.
    const auto& session_id = seat.place.row->id;
    const auto& account_id = seat.caller.account_id;
    // The plain token goes back to the client; only its digest is stored, which valid_rejoin later
    // compares against.
    const auto rejoin_token = random_token();
    // The upsert keeps one presence row per account and session: a new device replaces the old,
    // clears left_at and replaces the previous rejoin token's digest.
    const auto error = db.run(
        "INSERT INTO presence (class_session_id, account_id, device_id, joined_at, left_at, "
        "rejoin_token_hash) VALUES (?1, ?2, ?3, ?4, NULL, ?5) "
        "ON CONFLICT (class_session_id, account_id) DO UPDATE SET device_id = excluded.device_id, "
        "joined_at = excluded.joined_at, left_at = NULL, "
        "rejoin_token_hash = excluded.rejoin_token_hash",
        {session_id, account_id, seat.caller.device_id, seat.now, credential_digest(rejoin_token)});
    // A failed seat write becomes a refusal, which change() rolls back.
    if (error) return Refusal{"INTERNAL", "", error->message};
    // Entering clears any removal, so entry_state no longer reads REMOVED for this account.
    db.run("DELETE FROM removals WHERE class_session_id = ?1 AND account_id = ?2",
           {session_id, account_id});
    // Taking a seat is what makes a student a participant of the class's record.
    db.run(
        "INSERT OR IGNORE INTO participations (class_session_id, account_id, first_joined_at) "
        "VALUES (?1, ?2, ?3)",
        {session_id, account_id, seat.now});
    const MediaGrant grant{account_id, seat.caller.full_name, session_id, true, true};
    auto answer = join_answer("TOKEN");
    // The media token takes seconds while now is milliseconds: now 125999 ms signs nbf 125.
    answer["token"] = {{"livekitUrl", seat.media.url},
                       {"token", media_access_token(seat.media, grant, seat.now / 1000)},
                       {"participantId", account_id},
                       {"room", session_id},
                       {"startMuted", false}};
    answer["session"] = session_or_null(db, seat.place, seat.caller);
    answer["role"] = seat.place.role;
    answer["opensAt"] = iso_time(seat.place.row->opens_at);
    answer["rejoinToken"] = rejoin_token;
    answer["roomKind"] = "MAIN";
    // Published only after the commit in change(), so no roster notice goes out for a seat that
    // was rolled back.
    notices.emplace_back(session_id, "roster.changed");
    return answer;
}

}  // namespace

// Runs `work(db, caller, notices)` in one transaction for a signed-in caller: a refusal rolls
// everything back and sends nothing; otherwise the notices go out after the commit.
template <class Work>
Answer Room::change(const CallerHeaders& headers, Work&& work) {
    // A caller that cannot be resolved is refused before any transaction opens.
    auto caller = caller_of(accounts_, headers);
    if (auto* refusal = std::get_if<Refusal>(&caller)) return *refusal;
    std::vector<Notice> notices;
    auto answer = store_.with([&](Database& db) -> Answer {
        Transaction transaction(db);
        if (auto error = transaction.begin_error()) return Refusal{"INTERNAL", "", error->message};
        auto result = work(db, std::get<Caller>(caller), notices);
        if (std::holds_alternative<Refusal>(result)) return result;
        // A commit failure becomes an INTERNAL refusal, so its notices are dropped too.
        if (auto error = transaction.commit()) return Refusal{"INTERNAL", "", error->message};
        return result;
    });
    // Notices gathered during the work go out only here, once the answer is known to be JSON.
    if (std::holds_alternative<json>(answer)) notices_.publish(notices);
    return answer;
}

// Runs `work(db, caller, place, notices, now)` through change() once the caller's class is
// found; `missing` answers for a class that does not exist for the caller.
template <class Work>
Answer Room::in_class(const CallerHeaders& caller, const ClassAddress& address,
                      const Answer& missing, Work&& work) {
    // The time is read once, outside the transaction, so locate and the work see the same now.
    const auto now = clock_.now_ms();
    return change(caller,
                  [&](Database& db, const Caller& who, std::vector<Notice>& notices) -> Answer {
                      auto found = locate(db, who, address, now);
                      if (auto* refusal = std::get_if<Refusal>(&found)) return *refusal;
                      if (std::holds_alternative<NoClass>(found)) return missing;
                      return work(db, who, std::get<Located>(found), notices, now);
                  });
}

Answer Room::room_entry(const ClassAddress& address, const CallerHeaders& caller) {
    // Checked before the caller is resolved, so a request with neither is BAD_REQUEST even when
    // signed out.
    if (!address.subject_id && !address.slug) return bad_request("Cần subjectId hoặc slug");
    return in_class(caller, address, json(nullptr),
                    [](Database& db, const Caller& who, const Located& place, std::vector<Notice>&,
                       std::int64_t now) -> Answer { return entry_json(db, place, who, now); });
}

Answer Room::class_session(const std::string& session_id, const CallerHeaders& caller) {
    // The subject is found outside change(), then in_class locates it again by subject and session
    // id, so school, membership and scope checks still apply.
    const auto subject =
        store_.with([&](Database& db) { return subject_of_session(db, session_id); });
    if (!subject) return json(nullptr);
    return in_class(caller, {subject->id, std::nullopt, session_id}, json(nullptr),
                    [](Database& db, const Caller& who, const Located& place, std::vector<Notice>&,
                       std::int64_t) -> Answer { return session_or_null(db, place, who); });
}

Answer Room::join_lobby(const ClassAddress& address, const CallerHeaders& caller) {
    return in_class(caller, address, json(nullptr),
                    [](Database& db, const Caller& who, const Located& place,
                       std::vector<Notice>& notices, std::int64_t now) -> Answer {
                        // The device check comes before the state, so a deviceless caller gets
                        // BAD_REQUEST even for an ended class.
                        if (who.device_id.empty()) return no_device();
                        const std::string state = entry_state(db, place, who.account_id);
                        json answer{{"state", state}, {"entry", nullptr}, {"session", nullptr}};
                        // Any state but OPEN returns the session without touching the lobby.
                        if (state != "OPEN") {
                            answer["session"] = session_or_null(db, place, who);
                            return answer;
                        }
                        const auto& session_id = place.row->id;
                        // Asking again from the same device returns the held place instead of
                        // adding another, and only a new place notifies lobby.changed.
                        auto entry =
                            held_lobby_entry(db, session_id, who.account_id, who.device_id, now);
                        if (!entry) {
                            entry = add_lobby_entry(db, new_entry(db, session_id, who), now);
                            if (!entry) return Refusal{"INTERNAL", "", "Không ghi được chỗ chờ"};
                            notices.emplace_back(session_id, "lobby.changed");
                        }
                        answer["entry"] = lobby_entry_json(*entry);
                        answer["session"] = session_or_null(db, place, who);
                        return answer;
                    });
}

Answer Room::leave_lobby(const std::string& entry_id, const CallerHeaders& caller) {
    const auto now = clock_.now_ms();
    return change(caller,
                  [&](Database& db, const Caller& who, std::vector<Notice>& notices) -> Answer {
                      // Someone else's entry or an unknown one is answered like an entry already
                      // left.
                      const auto entry = find_lobby_entry(db, entry_id);
                      if (!entry || entry->account_id != who.account_id) return json(false);
                      // A failed move also answers false, so a repeated leave answers like an
                      // entry already left.
                      if (!move_lobby_entry(db, entry_id, LobbyMove::leave, now))
                          return json(false);
                      notices.push_back({entry->session_id, "lobby.changed"});
                      return json(true);
                  });
}

Answer Room::join_session(const ClassAddress& address, const json& arguments,
                          const CallerHeaders& caller) {
    // Unlike the other reads, a missing class here is a NOT_FOUND refusal, which rolls back and
    // sends nothing.
    const Refusal unknown{"NOT_FOUND", "", "Không tìm thấy lớp học"};
    return in_class(
        caller, address, unknown,
        [&](Database& db, const Caller& who, const Located& place, std::vector<Notice>& notices,
            std::int64_t now) -> Answer {
            if (who.device_id.empty()) return no_device();
            const std::string state = entry_state(db, place, who.account_id);
            if (state == "NO_LESSON_TODAY" || state == "NOT_YET") {
                auto answer = join_answer("NOT_OPEN");
                if (place.row) answer["opensAt"] = iso_time(place.row->opens_at);
                return answer;
            }
            if (state == "ENDED") return join_answer("ENDED");
            const auto& session_id = place.row->id;
            const bool staff = place.role != "STUDENT";
            // A fresh readmission lets a REMOVED student through while the removal row still
            // exists; enter_room then deletes it.
            const bool readmitted = fresh_readmission(db, session_id, who.account_id, now);
            if (state == "REMOVED" && !readmitted) return join_answer("REMOVED");
            const auto present = present_device(db, session_id, who.account_id);
            // Another seated device blocks entry unless switchDevice is true; then a
            // device.superseded notice carrying this device's label is queued before enter_room
            // takes the seat over.
            if (present && *present != who.device_id) {
                if (!switch_device(arguments)) {
                    auto answer = join_answer("OTHER_DEVICE_IN_ROOM");
                    answer["otherDeviceLabel"] = device_label(db, *present);
                    answer["canSwitch"] = true;
                    return answer;
                }
                notices.push_back({session_id,
                                   "device.superseded",
                                   {{"device_label", device_label(db, who.device_id)}},
                                   {who.account_id, *present}});
            }
            // Evaluation stops at the first true term, so take_admission is called only when staff
            // role, a fresh readmission, an existing seat and a valid rejoin token all fail.
            const bool may_enter =
                staff || readmitted || present.has_value() ||
                valid_rejoin(db, session_id, who, arguments, now) ||
                take_admission(db, session_id, who.account_id, who.device_id, now);
            if (!may_enter)
                return join_answer(state == "ROOM_LOCKED" ? "ROOM_LOCKED" : "NEEDS_LOBBY");
            // Reached only in states OPEN, REMOVED with a readmission, or ROOM_LOCKED, all of
            // which have a row.
            return enter_room(db, {place, who, media_, now}, notices);
        });
}

Answer Room::leave_session(const std::string& session_id, const CallerHeaders& caller) {
    const auto now = clock_.now_ms();
    return change(
        caller, [&](Database& db, const Caller& who, std::vector<Notice>& notices) -> Answer {
            // Only the device in the room leaves it: a device that was replaced has nothing to end.
            const auto error = db.run(
                "UPDATE presence SET left_at = ?4 WHERE class_session_id = ?1 AND account_id = ?2 "
                "AND device_id = ?3 AND left_at IS NULL",
                {session_id, who.account_id, who.device_id, now});
            // No matching open row, whether another device holds it, it was already left or the
            // write failed, answers false with no notice.
            if (error || db.changes() == 0) return json(false);
            notices.emplace_back(session_id, "roster.changed");
            return json(true);
        });
}

Answer Room::report_focus(const json& input, const CallerHeaders& caller) {
    const auto now = clock_.now_ms();
    // Absent or non-string fields are stored as NULL rather than refused.
    const auto text_or_null = [&](const char* key) -> DbValue {
        const auto found = input.find(key);
        if (found == input.end() || !found->is_string()) return nullptr;
        return found->get<std::string>();
    };
    const auto occurred_at = text_or_null("occurredAt");
    // Runs before sign-in and the transaction, so an oversized time never reaches the database; 64
    // characters pass, 65 do not.
    if (const auto* text = std::get_if<std::string>(&occurred_at);
        text != nullptr && text->size() > max_occurred_at_chars) {
        return bad_request("occurredAt quá dài");
    }
    // at() throws when sessionId is missing, and get() throws when it is not a string.
    const auto session_id = input.at("sessionId").get<std::string>();
    return change(
        caller, [&](Database& db, const Caller& who, std::vector<Notice>& notices) -> Answer {
            const auto subject = subject_of_session(db, session_id);
            // The session's subject must be in the caller's school and have the caller in some
            // role; an unknown session id is refused the same way.
            if (!subject || subject->school_code != who.school_code ||
                !class_role(db, subject->id, who.account_id)) {
                return forbidden("ROOM_FORBIDDEN", "Bạn không thuộc lớp này");
            }
            // A join link's sign-in reports for its own class only, like every other way in.
            if (who.scope_session_id && *who.scope_session_id != session_id) {
                return forbidden("SCOPE_SESSION_MISMATCH",
                                 "Liên kết của bạn chỉ dùng cho một buổi học khác");
            }
            // device_id is stored as NULL for a deviceless sign-in, so focus reports, unlike
            // seats, need no device.
            const auto error = db.run(
                "INSERT INTO focus_reports (class_session_id, account_id, device_id, state, event, "
                "reason, occurred_at, received_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                {session_id, who.account_id,
                 who.device_id.empty() ? DbValue(nullptr) : DbValue(who.device_id),
                 text_or_null("state"), text_or_null("event"), text_or_null("reason"), occurred_at,
                 now});
            if (error) return Refusal{"INTERNAL", "", error->message};
            notices.push_back({session_id, "focus.status.changed"});
            return json(true);
        });
}

}  // namespace veltra::server
