#pragma once

#include <cstdint>
#include <string>

#include "storage/database.hpp"

namespace veltra::server {

// Guessing limits: after `max_failed_attempts` failures under one key within the window, the
// key is refused until the window has passed. Used by sign-in and by join links.
inline constexpr std::int64_t attempt_window_ms = std::int64_t{10} * 60 * 1000;
inline constexpr std::int64_t max_failed_attempts = 5;

bool rate_limited(Database& db, const std::string& key, std::int64_t now);
void record_failure(Database& db, const std::string& key, std::int64_t now);

}  // namespace veltra::server
