#pragma once

#include "boards/boards.hpp"
#include "control/dev_control.hpp"
#include "realtime/notices.hpp"

namespace veltra::server {

// The teacher's side of the boards as control actions: "board-open", "board-close",
// "board-grant", "board-visible" and "work-assign".
void add_board_actions(DevControl& control, Boards& boards, Notices& notices);

}  // namespace veltra::server
