#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "control/dev_control.hpp"
#include "control/fault_plan.hpp"
#include "storage/store.hpp"

namespace veltra::server {

// What the control actions on the server itself act on.
struct ServerControlTargets {
    ServerClock& clock;
    FaultPlan& faults;
    Store& store;
    std::filesystem::path seed_file;
    // Told the token digests of every sign-in that a reset wiped out, so their sockets close.
    std::function<void(const std::vector<std::string>& token_digests)> on_sign_ins_dropped;
};

// Registers "clock-set", "operation-fault", "faults-clear" and "reset".
void add_server_actions(DevControl& control, ServerControlTargets targets);

}  // namespace veltra::server
