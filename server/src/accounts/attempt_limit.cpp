/*
 * Counts failed guesses per key in the sign_in_attempts table, one row per key holding when its
 * window began and how many failures fell in it; rate_limited reads that row and record_failure
 * updates it.
 */
#include "accounts/attempt_limit.hpp"

namespace veltra::server {

bool rate_limited(Database& db, const std::string& key, std::int64_t now) {
    auto prepared =
        db.query("SELECT window_start, failures FROM sign_in_attempts WHERE key = ?1", {key});
    if (std::holds_alternative<DbError>(prepared)) return false;
    auto& row = std::get<Statement>(prepared);
    return row.step() && now - row.integer(0) < attempt_window_ms &&
           row.integer(1) >= max_failed_attempts;
}

void record_failure(Database& db, const std::string& key, std::int64_t now) {
    // A failure at least one window (10 minutes) after window_start starts a new window with a
    // count of 1; otherwise the count grows and the start stays.
    db.run(
        "INSERT INTO sign_in_attempts (key, window_start, failures) VALUES (?1, ?2, 1) "
        "ON CONFLICT (key) DO UPDATE SET "
        "failures = CASE WHEN ?2 - window_start >= ?3 THEN 1 ELSE failures + 1 END, "
        "window_start = CASE WHEN ?2 - window_start >= ?3 THEN ?2 ELSE window_start END",
        {key, now, attempt_window_ms});
}

}  // namespace veltra::server
