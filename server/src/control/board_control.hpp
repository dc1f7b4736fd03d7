#pragma once

#include "boards/boards.hpp"
#include "control/dev_control.hpp"

namespace veltra::server {

// The teacher's side of the class board as control actions: "board-open", "board-close" and
// "board-grant".
void add_board_actions(DevControl& control, Boards& boards);

}  // namespace veltra::server
