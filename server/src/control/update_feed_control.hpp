#pragma once

#include "control/dev_control.hpp"
#include "update_feed/update_feed.hpp"

namespace veltra::server {

// "update-feed": changes how the update feed sends packages (length header, throttling, a
// connection dropped mid-way) and answers the settings now in force.
void add_update_feed_actions(DevControl& control, UpdateFeed& feed);

}  // namespace veltra::server
