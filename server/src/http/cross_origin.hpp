#pragma once

#include <string>

#include "http/http_server.hpp"

namespace veltra::server {

// The desktop app's pages come from its own scheme, so each of its API calls is cross-origin.
// Calls from `app_origin` (and only from it) get the CORS headers, and their preflights are
// answered. The teacher and test control API stays same-origin only.
HttpHandler allow_app_origin(HttpHandler inner, std::string app_origin);

}  // namespace veltra::server
