/*
 * Keeps each device's waiting-room entries in lobby_entries, and changes their status with UPDATE
 * statements whose WHERE clause checks the current status. Reads join the devices table for the
 * label, so every read path shares one column list and one row mapper. An admission counts only
 * while admitted_at lies within admission_life_ms of now.
 */
#include "room/lobby.hpp"

#include "accounts/accounts.hpp"
#include "schedule/class_sessions.hpp"
#include "schedule/school_time.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// Ends in a space so callers can append a WHERE clause directly; the inner join means an entry
// whose device row is missing is never found.
constexpr const char* entry_columns =
    "SELECT l.id, l.class_session_id, l.account_id, l.device_id, d.label, l.reason, l.status, "
    "l.requested_at, l.left_class_at FROM lobby_entries l JOIN devices d ON d.id = l.device_id ";

LobbyEntry entry_of(const Statement& row) {
    // Field order follows the SELECT column order; a null left_class_at becomes nullopt.
    return {
        row.text(0), row.text(1),    row.text(2),
        row.text(3), row.text(4),    row.text(5),
        row.text(6), row.integer(7), row.is_null(8) ? std::nullopt : std::optional(row.integer(8))};
}

std::optional<LobbyEntry> one_entry(Database& db, const std::string& where,
                                    const std::vector<DbValue>& params) {
    auto prepared = db.query(std::string(entry_columns) + where, params);
    auto* row = std::get_if<Statement>(&prepared);
    // Only the first row is read; a failed prepare and an empty result both give nullopt.
    if (row == nullptr || !row->step()) return std::nullopt;
    return entry_of(*row);
}

const char* move_sql(LobbyMove move) {
    switch (move) {
        case LobbyMove::admit:
            // Each WHERE names the allowed starting states, so admitting an entry that is already
            // ADMITTED changes no row and the move reports false.
            return "UPDATE lobby_entries SET status = 'ADMITTED', admitted_at = ?2 "
                   "WHERE id = ?1 AND status = 'WAITING'";
        case LobbyMove::leave:
            return "UPDATE lobby_entries SET status = 'LEFT' "
                   "WHERE id = ?1 AND status IN ('WAITING', 'ADMITTED')";
        case LobbyMove::expire:
            return "UPDATE lobby_entries SET status = 'EXPIRED' "
                   "WHERE id = ?1 AND status = 'WAITING'";
    }
    // Reached only with a value outside the enum.
    return "";
}

}  // namespace

json lobby_entry_json(const LobbyEntry& entry) {
    return {{"__typename", "LobbyEntry"},
            {"id", entry.id},
            {"deviceLabel", entry.device_label},
            {"reason", entry.reason},
            {"status", entry.status},
            {"requestedAt", iso_time(entry.requested_at)},
            {"leftAt", entry.left_class_at ? json(iso_time(*entry.left_class_at)) : json(nullptr)}};
}

std::optional<LobbyEntry> find_lobby_entry(Database& db, const std::string& entry_id) {
    return one_entry(db, "WHERE l.id = ?1", {entry_id});
}

std::optional<LobbyEntry> held_lobby_entry(Database& db, const std::string& session_id,
                                           const std::string& account_id,
                                           const std::string& device_id, std::int64_t now_ms) {
    // An ADMITTED entry stays held while admitted_at >= now_ms - admission_life_ms; of several
    // matches, the newest request wins.
    return one_entry(
        db,
        "WHERE l.class_session_id = ?1 AND l.account_id = ?2 AND l.device_id = ?3 "
        "AND (l.status = 'WAITING' OR (l.status = 'ADMITTED' AND l.admitted_at >= ?4)) "
        "ORDER BY l.requested_at DESC LIMIT 1",
        {session_id, account_id, device_id, now_ms - admission_life_ms});
}

std::optional<LobbyEntry> add_lobby_entry(Database& db, LobbyEntry entry, std::int64_t now_ms) {
    // Id, status and request time are always set here, whatever the caller passed.
    entry.id = uuid_v7(now_ms);
    entry.status = "WAITING";
    entry.requested_at = now_ms;
    const auto error = db.run(
        "INSERT INTO lobby_entries (id, class_session_id, account_id, device_id, reason, status, "
        "requested_at, left_class_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {entry.id, entry.session_id, entry.account_id, entry.device_id, entry.reason, entry.status,
         now_ms, entry.left_class_at ? DbValue(*entry.left_class_at) : DbValue(nullptr)});
    if (error) return std::nullopt;
    // Read back through the join to fill device_label, which the insert does not store.
    return find_lobby_entry(db, entry.id);
}

bool move_lobby_entry(Database& db, const std::string& entry_id, LobbyMove move,
                      std::int64_t now_ms) {
    // Only the admit statement binds ?2, the admission time.
    const auto params = move == LobbyMove::admit ? std::vector<DbValue>{entry_id, now_ms}
                                                 : std::vector<DbValue>{entry_id};
    // False on a database error or when the status guard matched no row.
    return !db.run(move_sql(move), params) && db.changes() > 0;
}

bool take_admission(Database& db, const std::string& session_id, const std::string& account_id,
                    const std::string& device_id, std::int64_t now_ms) {
    // Marks every valid admission of this device in the session as USED, so an admission can be
    // taken only once.
    const auto error = db.run(
        "UPDATE lobby_entries SET status = 'USED' WHERE class_session_id = ?1 AND account_id = ?2 "
        "AND device_id = ?3 AND status = 'ADMITTED' AND admitted_at >= ?4",
        {session_id, account_id, device_id, now_ms - admission_life_ms});
    return !error && db.changes() > 0;
}

std::vector<std::string> expire_waiting(Database& db, const std::string& session_id,
                                        const std::optional<std::string>& account_id) {
    std::vector<std::string> expired;
    // A null ?2 makes the account test pass for every row. RETURNING yields the ids actually
    // expired, and a failed prepare gives an empty list.
    auto prepared = db.query(
        "UPDATE lobby_entries SET status = 'EXPIRED' WHERE class_session_id = ?1 "
        "AND status = 'WAITING' AND (?2 IS NULL OR account_id = ?2) RETURNING id",
        {session_id, account_id ? DbValue(*account_id) : DbValue(nullptr)});
    if (auto* rows = std::get_if<Statement>(&prepared)) {
        while (rows->step()) expired.push_back(rows->text(0));
    }
    return expired;
}

}  // namespace veltra::server
