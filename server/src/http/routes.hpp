#pragma once

#include "control/dev_control.hpp"
#include "http/graphql_http.hpp"
#include "http/http_server.hpp"
#include "server_options.hpp"

namespace veltra::server {

// The server's HTTP surface under the context path "/edu", plus the built UI at "/" when a UI
// folder is given. The teacher side answers under "/edu/dev/" when the options enable it.
struct TeacherSide {
    std::shared_ptr<const DevControl> control;
    std::filesystem::path console_dir;  // the teacher console's page, script and style
};
// `collab` answers the board history and snapshot requests under "/edu/collab/"; `media`, when
// given, the media stand-in's room reads.
HttpHandler make_http_routes(const ServerOptions& options, GraphqlService graphql,
                             TeacherSide teacher, HttpHandler collab, HttpHandler media = {});

}  // namespace veltra::server
