#pragma once

#include "http/http_server.hpp"
#include "room/media_stand_in.hpp"
#include "storage/store.hpp"

namespace veltra::server {

// POST <stand_in_media_path>/room with "Authorization: Bearer <media token>": the room as the
// token's holder sees it now (MediaStandIn::read); 401 for a token the stand-in does not accept.
HttpHandler media_stand_in_http(MediaStandIn& media, const ServerClock& clock);

}  // namespace veltra::server
