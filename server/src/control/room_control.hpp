#pragma once

#include "control/dev_control.hpp"
#include "realtime/notices.hpp"
#include "realtime/realtime_hub.hpp"
#include "storage/store.hpp"

namespace veltra::server {

// Told after a student was sent out of a class session, once that is stored.
using RemovalListener =
    std::function<void(const std::string& session_id, const std::string& account_id)>;

// The teacher's side of the room and the channel's test switches, as control actions:
// "lobby-admit", "lobby-expire", "room-lock", "room-unlock", "student-remove",
// "student-readmit", "teacher-presence", "device-supersede", "notice-send", "pongs-drop" and
// "bus-health".
void add_room_actions(DevControl& control, Store& store, const ServerClock& clock, Notices& notices,
                      RealtimeHub& hub, RemovalListener removed);

}  // namespace veltra::server
