#pragma once

#include <functional>
#include <string>

#include "accounts/accounts.hpp"
#include "control/dev_control.hpp"
#include "storage/store.hpp"

namespace veltra::server {

// Told after a class session closed: its id and why ("TEACHER" when the teacher ended it,
// "CANCELLED" when it was called off). This is where the realtime hub sends the class its
// `session.ended` notice.
using ClassClosedListener =
    std::function<void(const std::string& session_id, const std::string& reason)>;

// Timetable actions of the control API: "class-open", "class-end", "class-cancel" and
// "join-link-create". Ending or cancelling a class also ends the join-link sessions limited to
// it, announced through `accounts`.
void add_schedule_actions(DevControl& control, Store& store, const ServerClock& clock,
                          Accounts& accounts, const ClassClosedListener& on_class_closed);

}  // namespace veltra::server
