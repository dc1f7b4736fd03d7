/*
 * Builds what a teacher's view of the day reads: every class session overlapping the current
 * school day, with its state, waiting lobby entries, unrevoked removals, focus settings and
 * reports, and the students present. teacher_overview first reads the sessions into a JSON array
 * and a parallel list of ids. It then fills each session by index with separate per-session
 * queries. A query that cannot be prepared leaves its list empty instead of failing the whole
 * answer. add_overview_action runs this inside store.with at the clock's current time on every
 * call.
 */
#include "control/teacher_overview.hpp"

#include "room/focus_settings.hpp"
#include "schedule/school_time.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// Only entries still WAITING, oldest request first, with the stored integer time turned into ISO
// text by iso_time.
json waiting_students(Database& db, const std::string& session_id) {
    auto waiting = json::array();
    auto prepared = db.query(
        "SELECT l.id, a.full_name, d.label, l.requested_at FROM lobby_entries l "
        "JOIN accounts a ON a.id = l.account_id JOIN devices d ON d.id = l.device_id "
        "WHERE l.class_session_id = ?1 AND l.status = 'WAITING' ORDER BY l.requested_at",
        {session_id});
    if (auto* rows = std::get_if<Statement>(&prepared)) {
        while (rows->step()) {
            waiting.push_back({{"entryId", rows->text(0)},
                               {"fullName", rows->text(1)},
                               {"deviceLabel", rows->text(2)},
                               {"requestedAt", iso_time(rows->integer(3))}});
        }
    }
    return waiting;
}

// Removals not yet readmitted, in the order they happened; a student who was readmitted no longer
// appears.
json removed_students(Database& db, const std::string& session_id) {
    auto removed = json::array();
    auto prepared = db.query(
        "SELECT r.account_id, a.full_name FROM removals r JOIN accounts a ON a.id = r.account_id "
        "WHERE r.class_session_id = ?1 AND r.readmitted_at IS NULL ORDER BY r.removed_at",
        {session_id});
    if (auto* rows = std::get_if<Statement>(&prepared)) {
        while (rows->step()) {
            removed.push_back({{"accountId", rows->text(0)}, {"fullName", rows->text(1)}});
        }
    }
    return removed;
}

// Open presence rows whose account is enrolled as STUDENT in the session's subject, earliest
// arrival first. The inner joins leave out anyone present without such an enrolment (a teacher,
// for instance), as well as presence rows whose device or account row is missing.
json students_in_room(Database& db, const std::string& session_id) {
    auto in_room = json::array();
    auto prepared = db.query(
        "SELECT p.account_id, a.full_name, d.label FROM presence p "
        "JOIN accounts a ON a.id = p.account_id JOIN devices d ON d.id = p.device_id "
        "JOIN class_sessions cs ON cs.id = p.class_session_id "
        "JOIN enrolments e ON e.subject_id = cs.subject_id AND e.account_id = p.account_id "
        "WHERE p.class_session_id = ?1 AND p.left_at IS NULL AND e.role = 'STUDENT' "
        "ORDER BY p.joined_at",
        {session_id});
    if (auto* rows = std::get_if<Statement>(&prepared)) {
        while (rows->step()) {
            in_room.push_back({{"accountId", rows->text(0)},
                               {"fullName", rows->text(1)},
                               {"deviceLabel", rows->text(2)}});
        }
    }
    return in_room;
}

}  // namespace

json teacher_overview(Database& db, std::int64_t now_ms) {
    // The window is [day_start, day_start + day_ms) and the overlap test is starts < end and ends
    // > start. A session running from before day_start into the day is therefore listed, while one
    // ending exactly at day_start is not.
    const auto day_start = school_day_start(now_ms);
    auto sessions = json::array();
    std::vector<std::string> ids;
    {
        auto prepared = db.query(
            "SELECT cs.id, s.name, s.class_name, cs.title, cs.starts_at, cs.ends_at, cs.status, "
            "cs.room_locked FROM class_sessions cs JOIN subjects s ON s.id = cs.subject_id "
            "WHERE cs.starts_at < ?2 AND cs.ends_at > ?1 ORDER BY cs.starts_at, s.class_name",
            {day_start, day_start + day_ms});
        if (auto* rows = std::get_if<Statement>(&prepared)) {
            while (rows->step()) {
                // ids and sessions grow together, so index i in the loop below names the same
                // session in both.
                ids.push_back(rows->text(0));
                sessions.push_back({{"id", rows->text(0)},
                                    {"subjectName", rows->text(1)},
                                    {"className", rows->text(2)},
                                    {"title", rows->is_null(3) ? "" : rows->text(3)},
                                    {"startsAt", iso_time(rows->integer(4))},
                                    {"endsAt", iso_time(rows->integer(5))},
                                    {"status", rows->text(6)},
                                    {"roomLocked", rows->integer(7) != 0}});
            }
        }
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        sessions[i]["lobby"] = waiting_students(db, ids[i]);
        sessions[i]["removed"] = removed_students(db, ids[i]);
        // add_focus_settings writes its keys straight into the session object rather than
        // returning a value.
        add_focus_settings(db, sessions[i], ids[i]);
        sessions[i]["focusReports"] = focus_reports(db, ids[i]);
        sessions[i]["inRoom"] = students_in_room(db, ids[i]);
    }
    return {{"now", iso_time(now_ms)}, {"classSessions", sessions}};
}

void add_overview_action(DevControl& control, Store& store, const ServerClock& clock) {
    control.add(
        "overview", "Các buổi học hôm nay, học sinh đang chờ và đã bị mời ra",
        [&store, &clock](const json&) -> ControlResult {
            // The clock is read on each request, so a clock-set shift is reflected by the next
            // overview.
            return store.with([&](Database& db) { return teacher_overview(db, clock.now_ms()); });
        });
}

}  // namespace veltra::server
