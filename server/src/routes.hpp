#pragma once

#include "graphql_http.hpp"
#include "http_server.hpp"
#include "server_options.hpp"

namespace veltra::server {

// The server's HTTP surface under the context path "/edu", plus the built UI at "/" when a UI
// folder is given.
HttpHandler make_http_routes(const ServerOptions& options, GraphqlService graphql);

}  // namespace veltra::server
