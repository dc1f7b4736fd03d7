#pragma once

#include "control/dev_control.hpp"
#include "room/media_stand_in.hpp"
#include "storage/store.hpp"

namespace veltra::server {

// The media stand-in's script as control actions: "media-participant", "media-speaking",
// "media-quality" and "media-disconnect". Each names the class session whose media room it acts on.
void add_media_actions(DevControl& control, Store& store, const ServerClock& clock,
                       MediaStandIn& media);

}  // namespace veltra::server
