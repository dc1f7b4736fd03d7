#pragma once

#include "control/dev_control.hpp"
#include "realtime/notices.hpp"
#include "storage/store.hpp"

namespace veltra::server {

// The teacher's Focus switches of a class, as the control action "focus-set"
// {sessionId, focusOn, captureBlock}: a switch left out keeps its value.
void add_focus_actions(DevControl& control, Store& store, Notices& notices);

}  // namespace veltra::server
