#pragma once

#include <nlohmann/json.hpp>

#include "control/dev_control.hpp"
#include "storage/store.hpp"

namespace veltra::server {

// What a teacher sees of today: every class session of the school day with its state, the
// students waiting to be let in and those removed. Read by the console and the demo teacher.
nlohmann::json teacher_overview(Database& db, std::int64_t now_ms);

// Registers "overview".
void add_overview_action(DevControl& control, Store& store, const ServerClock& clock);

}  // namespace veltra::server
