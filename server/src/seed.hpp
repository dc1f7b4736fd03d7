#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "database.hpp"

namespace veltra::server {

// Fills an empty database with the demo school from a seed document. Class session times in
// the seed are minutes relative to `now`, so a fresh seed always has a lesson open now, one
// later today, one done and one tomorrow. Runs in one transaction: all or nothing.
// Returns an error message for a malformed seed.
std::optional<std::string> load_seed(Database& db, const nlohmann::json& seed,
                                     std::chrono::system_clock::time_point now);

// True when the database has no school yet.
bool is_empty(Database& db);

}  // namespace veltra::server
