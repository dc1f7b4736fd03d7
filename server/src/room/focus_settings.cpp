/*
 * Reads, upserts and reports the per-session focus flags and focus reports, and turns stored rows
 * into the JSON fields of a class session's answer.
 */
#include "room/focus_settings.hpp"

#include "schedule/school_time.hpp"

namespace veltra::server {

using nlohmann::json;

// With no row for the session, both flags come back false.
FocusSettings focus_settings(Database& db, const std::string& session_id) {
    return first_row(db,
                     "SELECT focus_on, capture_block FROM focus_settings "
                     "WHERE class_session_id = ?1",
                     {session_id},
                     [](Statement& row) {
                         return FocusSettings{row.integer(0) != 0, row.integer(1) != 0};
                     })
        .value_or(FocusSettings{});
}

std::optional<DbError> store_focus_settings(Database& db, const std::string& session_id,
                                            const FocusSettings& settings) {
    // Insert or overwrite keyed by class_session_id, so each session has one row; the booleans are
    // stored as 1 or 0 and read back as non-zero.
    return db.run(
        "INSERT INTO focus_settings (class_session_id, focus_on, capture_block) "
        "VALUES (?1, ?2, ?3) ON CONFLICT (class_session_id) DO UPDATE SET "
        "focus_on = excluded.focus_on, capture_block = excluded.capture_block",
        {session_id, std::int64_t{settings.focus_on ? 1 : 0},
         std::int64_t{settings.capture_block ? 1 : 0}});
}

void add_focus_settings(Database& db, json& session, const std::string& session_id) {
    const auto settings = focus_settings(db, session_id);
    session["focusOn"] = settings.focus_on;
    session["captureBlock"] = settings.capture_block;
}

json focus_reports(Database& db, const std::string& session_id) {
    auto reports = json::array();
    // Nullable columns become JSON null instead of empty strings.
    const auto text_or_null = [](Statement& row, int column) {
        return row.is_null(column) ? json(nullptr) : json(row.text(column));
    };
    // Rows are appended in id order. receivedAt is stored as an integer and formatted by iso_time,
    // while occurredAt is passed on as its stored text.
    for_each_row(db,
                 "SELECT account_id, state, event, reason, occurred_at, received_at "
                 "FROM focus_reports WHERE class_session_id = ?1 ORDER BY id",
                 {session_id}, [&](Statement& row) {
                     reports.push_back({{"accountId", row.text(0)},
                                        {"state", text_or_null(row, 1)},
                                        {"event", text_or_null(row, 2)},
                                        {"reason", text_or_null(row, 3)},
                                        {"occurredAt", text_or_null(row, 4)},
                                        {"receivedAt", iso_time(row.integer(5))}});
                 });
    return reports;
}

}  // namespace veltra::server
