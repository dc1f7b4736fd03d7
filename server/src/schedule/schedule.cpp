/*
 * Builds the signed-in viewer's timetable answers: today's lessons plus the next lesson after
 * today, and the summary card of an ended class session. Both public methods run inside
 * store_.with and check the caller's sign-in session first, returning its refusal unchanged.
 * Lesson lists come from one shared SQL query, extended with a tail of extra conditions.
 * lesson_json turns each row into JSON, using entry_state and then lesson_status. A sign-in
 * session limited to one class session narrows the query to that id through parameter ?2, and all
 * times are Unix milliseconds shown in the school's time zone.
 */
#include "schedule/schedule.hpp"

#include "accounts/sign_in_sessions.hpp"
#include "schedule/school_time.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// One lesson row: the class session, its subject, the viewer's role and the main teacher.
constexpr const char* lesson_query = R"sql(
SELECT cs.id, cs.subject_id, s.name, s.class_name, s.source, s.channel_name, cs.title,
       cs.starts_at, cs.ends_at, cs.opens_at, cs.status, cs.room_locked, s.link_slug, e.role,
       EXISTS (SELECT 1 FROM removals r WHERE r.class_session_id = cs.id
               AND r.account_id = e.account_id AND r.readmitted_at IS NULL),
       t.full_name, t.gender
FROM class_sessions cs
JOIN subjects s ON s.id = cs.subject_id
JOIN enrolments e ON e.subject_id = s.id AND e.account_id = ?1
LEFT JOIN accounts t ON t.id = (SELECT te.account_id FROM enrolments te
                                WHERE te.subject_id = s.id AND te.role = 'TEACHER'
                                ORDER BY te.account_id LIMIT 1)
WHERE cs.status <> 'CANCELLED' AND (?2 IS NULL OR cs.id = ?2)
)sql";

// Positions of lesson_query's SELECT list, in order. Rows are read by index, so adding or
// reordering a selected column must be mirrored here.
enum LessonColumn : int {
    c_id,
    c_subject_id,
    c_subject_name,
    c_class_name,
    c_source,
    c_channel_name,
    c_title,
    c_starts_at,
    c_ends_at,
    c_opens_at,
    c_status,
    c_room_locked,
    c_link_slug,
    c_role,
    c_removed,
    c_teacher_name,
    c_teacher_gender,
};

// SQL NULL becomes JSON null rather than an empty string, so the client can tell a missing value
// from empty text.
json nullable_text(const Statement& row, int column) {
    return row.is_null(column) ? json() : json(row.text(column));
}

// Any role other than TEACHER or ASSISTANT, including unexpected text, maps to STUDENT.
std::string class_role(const std::string& enrolment_role) {
    if (enrolment_role == "TEACHER") return "MAIN_TEACHER";
    if (enrolment_role == "ASSISTANT") return "ASSISTANT";
    return "STUDENT";
}

// The lesson's status on the clock; a room still open after its end time stays ongoing.
std::string lesson_status(const std::string& entry, std::int64_t starts, std::int64_t ends,
                          std::int64_t now) {
    // Takes entry_state's result, and the order of checks matters: ENDED wins even before the
    // start time. Example, a 10:00–11:00 lesson checked at 11:30: entry OPEN or ROOM_LOCKED gives
    // ONGOING, while NOT_YET gives DONE.
    if (entry == "ENDED") return "DONE";
    if (now < starts) return "UPCOMING";
    if (now < ends || entry != "NOT_YET") return "ONGOING";
    return "DONE";
}

// Channel-sourced lessons expose the class session id as channelSessionId, along with their title;
// other sources get null for both. entry.sessionId is only filled when was_held reports the
// session was opened.
json lesson_json(const Statement& row, std::int64_t now) {
    const auto starts = row.integer(c_starts_at);
    const auto ends = row.integer(c_ends_at);
    const auto status = row.text(c_status);
    const auto entry = entry_state(
        {status, ends, row.integer(c_room_locked) != 0, row.integer(c_removed) != 0}, now);
    const bool channel = row.text(c_source) == "CHANNEL";
    const auto id = row.text(c_id);
    return {
        {"subjectId", row.text(c_subject_id)},
        {"subjectName", row.text(c_subject_name)},
        {"className", row.text(c_class_name)},
        {"channelSessionId", channel ? json(id) : json()},
        {"title", channel ? nullable_text(row, c_title) : json()},
        {"source", row.text(c_source)},
        {"channelName", nullable_text(row, c_channel_name)},
        {"date", school_date(starts)},
        {"startTime", school_clock(starts)},
        {"endTime", school_clock(ends)},
        {"startsAt", iso_time(starts)},
        {"endsAt", iso_time(ends)},
        {"status", lesson_status(entry, starts, ends, now)},
        {"role", class_role(row.text(c_role))},
        {"linkSlug", nullable_text(row, c_link_slug)},
        {"teacher", row.is_null(c_teacher_name)
                        ? json()
                        : json{{"fullName", row.text(c_teacher_name)},
                               {"gender", nullable_text(row, c_teacher_gender)}}},
        {"entry",
         {{"state", entry},
          {"opensAt", iso_time(row.integer(c_opens_at))},
          {"sessionId", was_held(status) ? json(id) : json()}}},
    };
}

// Runs lesson_query plus the given tail with positional params: ?1 must be the viewer's account id
// and ?2 the scope or null, and any later numbers belong to the tail. A query that fails to
// prepare gives an empty array, not an error.
json lessons(Database& db, const std::string& extra_sql, const std::vector<DbValue>& params,
             std::int64_t now) {
    auto result = json::array();
    auto prepared = db.query(std::string(lesson_query) + extra_sql, params);
    if (auto* rows = std::get_if<Statement>(&prepared)) {
        while (rows->step()) result.push_back(lesson_json(*rows, now));
    }
    return result;
}

// True when the account has at least one enrolment in any subject. A failed prepare gives false.
bool enrolled(Database& db, const std::string& account_id) {
    auto prepared =
        db.query("SELECT 1 FROM enrolments WHERE account_id = ?1 LIMIT 1", {account_id});
    auto* row = std::get_if<Statement>(&prepared);
    return row != nullptr && row->step();
}

// Null when the sign-in session is not limited, which makes lesson_query's `?2 IS NULL OR`
// condition accept every class session.
DbValue scope_of(const SessionRow& session) {
    return session.scope_session_id ? DbValue(*session.scope_session_id) : DbValue(nullptr);
}

// The record header of an ended class: finished normally, or closed by itself.
json record_header(const Statement& row, const std::string& session_id) {
    // Reads card_summary's row by position: 1 subject name, 2 class name, 4 ended_reason, 5–6
    // scheduled times, 7 ended_at. AUTO is reported as TIMEOUT and NEXT_SESSION as itself. Any
    // other reason, or none, is COMPLETE.
    const auto reason = row.is_null(4) ? std::string() : row.text(4);
    const bool abnormal = reason == "AUTO" || reason == "NEXT_SESSION";
    return {{"sessionId", session_id},
            {"subjectName", row.text(1)},
            {"className", row.text(2)},
            {"scheduledStart", iso_time(row.integer(5))},
            {"scheduledEnd", iso_time(row.integer(6))},
            {"endedAt", row.is_null(7) ? json() : json(iso_time(row.integer(7)))},
            {"status", abnormal ? "ABNORMAL" : "COMPLETE"},
            {"abnormalReason", !abnormal          ? json()
                               : reason == "AUTO" ? json("TIMEOUT")
                                                  : json("NEXT_SESSION")}};
}

}  // namespace

// An ENDED or CANCELLED status decides before removal or lock, and within OPEN a removal outranks
// a locked room. Any other status depends only on the clock. Example with ends_at 11:00: at 10:59
// it is NOT_YET, and at 11:00 exactly it is ENDED.
std::string entry_state(const EntryFacts& facts, std::int64_t now) {
    if (facts.status == "ENDED" || facts.status == "CANCELLED") return "ENDED";
    if (facts.status == "OPEN") {
        if (facts.removed) return "REMOVED";
        return facts.room_locked ? "ROOM_LOCKED" : "OPEN";
    }
    return now >= facts.ends_at ? "ENDED" : "NOT_YET";
}

bool was_held(const std::string& status) {
    return status == "OPEN" || status == "ENDED";
}

// The clock is read once, before entering the store, so every lesson in the answer is judged
// against the same instant.
Answer Schedule::my_day(const CallerHeaders& caller) {
    const auto now = clock_.now_ms();
    return store_.with([&](Database& db) -> Answer {
        auto session = signed_in(db, caller);
        if (auto* refusal = std::get_if<Refusal>(&session)) return *refusal;
        const auto& viewer = std::get<SessionRow>(session);
        // Local midnight of the school day containing now; tomorrow is exactly one day_ms later,
        // since the offset has no daylight saving.
        const auto today = school_day_start(now);
        const auto tomorrow = today + day_ms;
        const auto scope = scope_of(viewer);
        // Today's lessons are those overlapping today, so a class running past midnight stays.
        auto today_lessons = lessons(db, "AND cs.starts_at < ?4 AND cs.ends_at > ?3",
                                     {viewer.account_id, scope, today, tomorrow}, now);
        // Only lessons starting at or after tomorrow's midnight qualify, so a later lesson today
        // is never "next". Equal start times are ordered by id, which keeps the pick stable.
        auto next = lessons(db, "AND cs.starts_at >= ?3 ORDER BY cs.starts_at, cs.id LIMIT 1",
                            {viewer.account_id, scope, tomorrow}, now);
        return json{{"date", school_date(now)},
                    {"enrolled", enrolled(db, viewer.account_id)},
                    {"lessons", std::move(today_lessons)},
                    {"next", next.empty() ? json() : next.front()}};
    });
}

Answer Schedule::card_summary(const CallerHeaders& caller, const std::string& session_id) {
    return store_.with([&](Database& db) -> Answer {
        auto session = signed_in(db, caller);
        if (auto* refusal = std::get_if<Refusal>(&session)) return *refusal;
        const auto& viewer = std::get<SessionRow>(session);
        // A scoped sign-in session may only open the card of its own class session. This is
        // checked before any lookup.
        if (viewer.scope_session_id && *viewer.scope_session_id != session_id) {
            return Refusal{"FORBIDDEN", "SCOPE_SESSION_MISMATCH",
                           "Liên kết này chỉ dùng cho một buổi học khác."};
        }
        // Columns: 0 status, 1 name, 2 class name, 3 viewer enrolled in the subject, 4
        // ended_reason, 5 starts, 6 ends, 7 ended_at, 8 viewer took part, 9 viewer's star count.
        // record_header reads positions 1 to 7, so changing the order here means changing it there
        // too.
        auto prepared = db.query(
            "SELECT cs.status, s.name, s.class_name, "
            "EXISTS (SELECT 1 FROM enrolments e WHERE e.subject_id = s.id AND e.account_id = ?2), "
            "cs.ended_reason, cs.starts_at, cs.ends_at, cs.ended_at, "
            "EXISTS (SELECT 1 FROM participations p WHERE p.class_session_id = cs.id "
            "AND p.account_id = ?2), "
            "(SELECT COUNT(*) FROM stars st WHERE st.class_session_id = cs.id "
            "AND st.account_id = ?2) "
            "FROM class_sessions cs JOIN subjects s ON s.id = cs.subject_id WHERE cs.id = ?1",
            {session_id, viewer.account_id});
        auto* row = std::get_if<Statement>(&prepared);
        // A failed prepare and an unknown id both answer SESSION_NOT_FOUND.
        if (row == nullptr || !row->step()) {
            return Refusal{"NOT_FOUND", "SESSION_NOT_FOUND", "Không tìm thấy buổi học."};
        }
        // Enrolment is checked before readiness, so a viewer outside the subject learns nothing
        // about whether the record exists.
        if (row->integer(3) == 0) {
            return Refusal{"FORBIDDEN", "ROOM_FORBIDDEN", "Bạn không có quyền xem buổi học này."};
        }
        if (row->text(0) != "ENDED") {
            return Refusal{"NOT_FOUND", "RECORD_NOT_READY", "Buổi học chưa có biên bản."};
        }
        return json{{"header", record_header(*row, session_id)},
                    {"record", nullptr},
                    {"starsTotal", row->integer(9)},
                    {"quizCorrect", 0},
                    {"quizTotal", 0},
                    {"participated", row->integer(8) != 0}};
    });
}

}  // namespace veltra::server
