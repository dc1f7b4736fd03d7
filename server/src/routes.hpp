#pragma once

#include "dev_control.hpp"
#include "graphql_http.hpp"
#include "http_server.hpp"
#include "server_options.hpp"

namespace veltra::server {

// The server's HTTP surface under the context path "/edu", plus the built UI at "/" when a UI
// folder is given. `control` answers under "/edu/dev/" when the options enable it.
HttpHandler make_http_routes(const ServerOptions& options, GraphqlService graphql,
                             std::shared_ptr<const DevControl> control);

}  // namespace veltra::server
