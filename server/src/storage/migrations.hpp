#pragma once

#include <optional>

#include "storage/database.hpp"

namespace veltra::server {

// Brings the database schema up to date. Each step runs in its own transaction together with
// the version bump, so a crash leaves the schema at a whole step.
std::optional<DbError> migrate(Database& db);

// The schema version a migrated database has.
std::int64_t latest_schema_version();

}  // namespace veltra::server
