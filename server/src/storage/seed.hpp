#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "storage/database.hpp"

namespace veltra::server {

// Fills an empty database with the demo school from a seed document. Class session times in
// the seed are minutes relative to `now`, so a fresh seed always has a lesson open now, one
// later today, one done and one tomorrow. Runs in one transaction: all or nothing.
// Returns an error message for a malformed seed.
std::optional<std::string> load_seed(Database& db, const nlohmann::json& seed,
                                     std::chrono::system_clock::time_point now);

// Replaces all data with the seed's in one transaction (the control API's reset). The notice
// version counters are kept.
std::optional<std::string> replace_with_seed(Database& db, const nlohmann::json& seed,
                                             std::chrono::system_clock::time_point now);

// Reads and parses a seed file; an error message when it is missing or not JSON.
std::variant<nlohmann::json, std::string> read_seed_file(const std::filesystem::path& path);

// True when the database has no school yet.
bool is_empty(Database& db);

}  // namespace veltra::server
