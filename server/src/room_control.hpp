#pragma once

#include "dev_control.hpp"
#include "notices.hpp"
#include "realtime_hub.hpp"
#include "store.hpp"

namespace veltra::server {

// The teacher's side of the room and the channel's test switches, as control actions:
// "lobby-admit", "lobby-expire", "room-lock", "room-unlock", "student-remove",
// "student-readmit", "notice-send", "pongs-drop" and "bus-health".
void add_room_actions(DevControl& control, Store& store, const ServerClock& clock, Notices& notices,
                      RealtimeHub& hub);

}  // namespace veltra::server
