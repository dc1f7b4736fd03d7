#pragma once

#include <string>
#include <variant>

#include "accounts/accounts.hpp"
#include "control/dev_control.hpp"
#include "storage/store.hpp"

namespace veltra::server {

// The account a control request names with {"school", "username"}, or why it cannot be used.
std::variant<std::string, ControlRefusal> account_in_body(Database& db, const nlohmann::json& body);

// School and account actions of the control API: "school-device-limit", "password-reset" and
// "session-revoke". Every session they end is announced through `accounts`.
void add_account_actions(DevControl& control, Store& store, const ServerClock& clock,
                         Accounts& accounts);

}  // namespace veltra::server
