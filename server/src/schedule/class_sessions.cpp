/*
 * Reads subject, class session, enrolment, presence, lobby and removal rows and shapes them into
 * the JSON objects the GraphQL schema expects. The lookups return row structs through first_row,
 * using mappers that depend on the column order of the shared SELECT prefixes. class_session_json
 * assembles a full ClassSession from a subject and a class row. It fills in base fields first,
 * then attendance counters, then fixed defaults, then focus settings, and each later step writes
 * into the same object. Each query keeps only its first row.
 */
#include "schedule/class_sessions.hpp"

#include "accounts/accounts.hpp"
#include "room/focus_settings.hpp"
#include "schedule/school_time.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// Returns the integer in the first row's first column, or 0 when first_row yields nothing.
std::int64_t count_of(Database& db, std::string_view sql, const std::vector<DbValue>& params) {
    return first_row(db, sql, params, [](Statement& row) { return row.integer(0); }).value_or(0);
}

// A NULL column becomes JSON null rather than an empty string.
json optional_text(const Statement& row, int column) {
    return row.is_null(column) ? json(nullptr) : json(row.text(column));
}

json time_or_null(const std::optional<std::int64_t>& ms) {
    return ms ? json(iso_time(*ms)) : json(nullptr);
}

// The trailing space lets callers append a WHERE clause directly. subject_of reads these columns
// by position, so the two must change together.
constexpr const char* subject_columns =
    "SELECT id, name, class_name, language, school_code, link_slug FROM subjects ";

SubjectRow subject_of(const Statement& row) {
    // Only link_slug (column 5) may be NULL; the other columns are read as text unconditionally.
    return {row.text(0), row.text(1), row.text(2),
            row.text(3), row.text(4), row.is_null(5) ? std::nullopt : std::optional(row.text(5))};
}

// Shares the trailing-space and column-order contract with class_of.
constexpr const char* class_columns =
    "SELECT id, status, starts_at, ends_at, opens_at, ended_at, ended_reason, room_locked "
    "FROM class_sessions ";

ClassRow class_of(const Statement& row) {
    return {row.text(0),
            row.text(1),
            row.integer(2),
            row.integer(3),
            row.integer(4),
            row.is_null(5) ? std::nullopt : std::optional(row.integer(5)),
            row.is_null(6) ? std::nullopt : std::optional(row.text(6)),
            row.integer(7) != 0};
}

// Maps stored enrolment roles to schema roles. Any value other than TEACHER or ASSISTANT,
// including unexpected ones, reads as STUDENT.
const char* role_name(const std::string& enrolment_role) {
    if (enrolment_role == "TEACHER") return "MAIN_TEACHER";
    if (enrolment_role == "ASSISTANT") return "ASSISTANT";
    return "STUDENT";
}

// The session status as the schema knows it: a class not opened yet has none.
json status_json(const std::string& status) {
    return status == "SCHEDULED" ? json(nullptr) : json(status);
}

json subject_link(const SubjectRow& subject) {
    if (!subject.link_slug) return nullptr;
    return "veltra://" + subject.school_code + "/edu/l/" + *subject.link_slug;
}

// Room counters and the teacher's presence.
void add_attendance(Database& db, json& session, const std::string& session_id,
                    const std::string& subject_id) {
    // This counts open presence rows (left_at IS NULL) of accounts enrolled as TEACHER in this
    // subject; ?1 is the session and ?2 the subject.
    session["teacherPresent"] =
        count_of(db,
                 "SELECT COUNT(*) FROM presence p JOIN enrolments e ON e.account_id = p.account_id "
                 "AND e.subject_id = ?2 WHERE p.class_session_id = ?1 AND p.left_at IS NULL "
                 "AND e.role = 'TEACHER'",
                 {session_id, subject_id}) > 0;
    // The teacher was in class and is gone while it runs.
    session["hostLostAt"] = nullptr;
    // This reads back the flag just stored. MAX over no rows still yields one row holding NULL, so
    // a teacher who never joined leaves hostLostAt null, while one who left gets their latest
    // departure time.
    if (!session["teacherPresent"].get<bool>()) {
        const auto left_at = first_row(
            db,
            "SELECT MAX(p.left_at) FROM presence p JOIN enrolments e ON e.account_id = "
            "p.account_id AND e.subject_id = ?2 WHERE p.class_session_id = ?1 AND e.role = "
            "'TEACHER' AND p.left_at IS NOT NULL",
            {session_id, subject_id}, [](Statement& row) {
                return row.is_null(0) ? json(nullptr) : json(iso_time(row.integer(0)));
            });
        if (left_at) session["hostLostAt"] = *left_at;
    }
    // Counts open presence rows of enrolled students.
    session["inRoomStudents"] =
        count_of(db,
                 "SELECT COUNT(*) FROM presence p JOIN enrolments e ON e.account_id = p.account_id "
                 "AND e.subject_id = ?2 WHERE p.class_session_id = ?1 AND p.left_at IS NULL "
                 "AND e.role = 'STUDENT'",
                 {session_id, subject_id});
    // An admitted student taking the seat still counts as waiting, so the waiting room's
    // check does not mistake the admission for a closed entry.
    session["waitingCount"] =
        count_of(db,
                 "SELECT COUNT(*) FROM lobby_entries WHERE class_session_id = ?1 "
                 "AND status IN ('WAITING', 'ADMITTED')",
                 {session_id});
    // Counts every student enrolled in the subject, present or not.
    session["studentTotal"] =
        count_of(db, "SELECT COUNT(*) FROM enrolments WHERE subject_id = ?1 AND role = 'STUDENT'",
                 {subject_id});
}

// The settings no part of this server changes yet, at their neutral values.
void add_class_defaults(json& session) {
    // json::update overwrites keys that are already present. add_focus_settings runs after this in
    // class_session_json, so whatever it writes lands on top of these values.
    session.update(json{{"autoCloseAt", nullptr},
                        {"autoInvite", false},
                        {"allowStudentScreenshare", false},
                        {"allowStudentAnnotate", false},
                        {"activeTurn", nullptr},
                        {"focusOn", false},
                        {"captureBlock", false},
                        {"peerCamsAllowed", true},
                        {"watermark", {{"mode", "OFF"}, {"text", nullptr}}},
                        {"micPolicy", "OPEN"},
                        {"micPolicyVersion", 0},
                        {"controller", nullptr},
                        {"hostLeftOnPurpose", false},
                        {"myMic", "FOLLOW_POLICY"},
                        {"chatEnabled", true},
                        {"directScope", "TEACHERS"},
                        {"directEnabled", true},
                        {"chatVersion", 0},
                        {"chatSeq", 0},
                        {"myChat", "OK"},
                        {"screenShare", nullptr},
                        {"shareVersion", 0},
                        {"groupsStatus", nullptr},
                        {"groupsVersion", 0},
                        {"spotlight", nullptr},
                        {"reactionsOff", false},
                        {"reactionsVersion", 0},
                        {"activities", nullptr},
                        {"board", nullptr}});
}

}  // namespace

// subject_id takes precedence over slug. Both lookups are limited to school_code, so an id from
// another school gives nullopt, and so does an address with neither field set.
std::optional<SubjectRow> find_subject(Database& db, const ClassAddress& address,
                                       const std::string& school_code) {
    if (address.subject_id) {
        return first_row(db, std::string(subject_columns) + "WHERE id = ?1 AND school_code = ?2",
                         {*address.subject_id, school_code}, subject_of);
    }
    if (address.slug) {
        return first_row(db,
                         std::string(subject_columns) + "WHERE link_slug = ?1 AND school_code = ?2",
                         {*address.slug, school_code}, subject_of);
    }
    return std::nullopt;
}

// There is no school filter here, unlike find_subject.
std::optional<SubjectRow> subject_of_session(Database& db, const std::string& session_id) {
    return first_row(db,
                     std::string(subject_columns) +
                         "WHERE id = (SELECT subject_id FROM class_sessions WHERE id = ?1)",
                     {session_id}, subject_of);
}

// A pinned session must belong to this subject, or the result is nullopt.
std::optional<ClassRow> find_class(Database& db, const SubjectRow& subject,
                                   const std::optional<std::string>& session_id,
                                   std::int64_t now_ms) {
    if (session_id) {
        return first_row(db, std::string(class_columns) + "WHERE id = ?1 AND subject_id = ?2",
                         {*session_id, subject.id}, class_of);
    }
    // The day window is [day_start, day_start + day_ms); an OPEN class qualifies even when it
    // started on another day.
    const auto day_start = school_day_start(now_ms);
    // Rows sort by status bucket: OPEN, then SCHEDULED by earliest start, then everything else.
    // Only ENDED rows sort by negated starts_at, so they come latest first. For example, with
    // ENDED classes at 08:00 and 10:00 and one SCHEDULED at 14:00, the 14:00 class wins; without
    // it, the 10:00 class wins. Other statuses share the last bucket but keep ascending order.
    return first_row(db,
                     std::string(class_columns) +
                         "WHERE subject_id = ?1 AND (status = 'OPEN' OR "
                         "(starts_at >= ?2 AND starts_at < ?3)) ORDER BY "
                         "CASE status WHEN 'OPEN' THEN 0 WHEN 'SCHEDULED' THEN 1 ELSE 2 END, "
                         "CASE status WHEN 'ENDED' THEN -starts_at ELSE starts_at END LIMIT 1",
                     {subject.id, day_start, day_start + day_ms}, class_of);
}

// This looks the class up by id alone, with no subject or school check.
std::optional<ClassRow> class_by_id(Database& db, const std::string& session_id) {
    return first_row(db, std::string(class_columns) + "WHERE id = ?1", {session_id}, class_of);
}

// Returns the mapped role of the enrolment row, or nullopt when the account has no enrolment in
// the subject.
std::optional<std::string> class_role(Database& db, const std::string& subject_id,
                                      const std::string& account_id) {
    return first_row(db, "SELECT role FROM enrolments WHERE subject_id = ?1 AND account_id = ?2",
                     {subject_id, account_id},
                     [](Statement& row) { return std::string(role_name(row.text(0))); });
}

// Only a presence row that has not been left counts; if several are open, the first returned is
// used.
std::optional<std::string> present_device(Database& db, const std::string& session_id,
                                          const std::string& account_id) {
    return first_row(db,
                     "SELECT device_id FROM presence WHERE class_session_id = ?1 "
                     "AND account_id = ?2 AND left_at IS NULL",
                     {session_id, account_id}, [](Statement& row) { return row.text(0); });
}

// removalId may be null. readmitted turns true once readmitted_at is set. With no removal row the
// result is JSON null.
json removal_json(Database& db, const std::string& session_id, const std::string& account_id) {
    return first_row(db,
                     "SELECT removal_id, removed_at, readmitted_at FROM removals "
                     "WHERE class_session_id = ?1 AND account_id = ?2",
                     {session_id, account_id},
                     [](Statement& row) {
                         return json{{"removalId", optional_text(row, 0)},
                                     {"removedAt", iso_time(row.integer(1))},
                                     {"readmitted", !row.is_null(2)}};
                     })
        .value_or(json(nullptr));
}

// locked is an integer column read as a boolean; gender may be null.
json room_person_json(Database& db, const std::string& account_id) {
    return first_row(db,
                     "SELECT id, full_name, given_name, locked, gender FROM accounts "
                     "WHERE id = ?1",
                     {account_id},
                     [](Statement& row) {
                         return json{
                             {"__typename", "RoomPerson"},    {"id", row.text(0)},
                             {"fullName", row.text(1)},       {"givenName", row.text(2)},
                             {"locked", row.integer(3) != 0}, {"gender", optional_text(row, 4)}};
                     })
        .value_or(json(nullptr));
}

// LIMIT 1 has no ORDER BY, so when several accounts hold the role, SQL does not fix which one is
// returned.
json staff_json(Database& db, const std::string& subject_id, const char* role) {
    const auto account = first_row(
        db, "SELECT account_id FROM enrolments WHERE subject_id = ?1 AND role = ?2 LIMIT 1",
        {subject_id, std::string(role)}, [](Statement& row) { return row.text(0); });
    return account ? room_person_json(db, *account) : json(nullptr);
}

// myRemoval is per viewer and role is the caller's value, so the same class yields different JSON
// for different viewers.
json class_session_json(Database& db, const SubjectRow& subject, const ClassRow& row,
                        const std::string& viewer_id, const std::string& role) {
    json session{{"__typename", "ClassSession"},
                 {"id", row.id},
                 {"subjectId", subject.id},
                 {"subjectName", subject.name},
                 {"className", subject.class_name},
                 {"language", subject.language},
                 {"startsAt", iso_time(row.starts_at)},
                 {"endsAt", iso_time(row.ends_at)},
                 {"opensAt", iso_time(row.opens_at)},
                 {"status", status_json(row.status)},
                 {"endedAt", time_or_null(row.ended_at)},
                 {"endedReason", row.ended_reason ? json(*row.ended_reason) : json(nullptr)},
                 {"teacher", staff_json(db, subject.id, "TEACHER")},
                 {"assistant", staff_json(db, subject.id, "ASSISTANT")},
                 {"role", role},
                 {"link", subject_link(subject)},
                 {"roomLocked", row.room_locked},
                 {"myRemoval", removal_json(db, row.id, viewer_id)}};
    // The order matters because each step writes into the same object: counters first, then
    // defaults, then focus settings.
    add_attendance(db, session, row.id, subject.id);
    add_class_defaults(session);
    add_focus_settings(db, session, row.id);
    return session;
}

// Only SCHEDULED classes starting strictly after now_ms qualify, except_id is skipped and the
// earliest wins. The result is JSON null when none remain.
json next_lesson_json(Database& db, const SubjectRow& subject, const std::string& except_id,
                      std::int64_t now_ms) {
    return first_row(db,
                     "SELECT starts_at, ends_at FROM class_sessions WHERE subject_id = ?1 "
                     "AND status = 'SCHEDULED' AND starts_at > ?2 AND id <> ?3 "
                     "ORDER BY starts_at LIMIT 1",
                     {subject.id, now_ms, except_id},
                     [&](Statement& row) {
                         return json{{"subjectId", subject.id},
                                     {"subjectName", subject.name},
                                     {"className", subject.class_name},
                                     {"date", school_date(row.integer(0))},
                                     {"startsAt", iso_time(row.integer(0))},
                                     {"endsAt", iso_time(row.integer(1))}};
                     })
        .value_or(json(nullptr));
}

}  // namespace veltra::server
