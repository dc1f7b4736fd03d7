#pragma once

#include <memory>
#include <string>
#include <variant>

#include "accounts/accounts.hpp"
#include "boards/boards.hpp"
#include "http/graphql_http.hpp"
#include "room/room.hpp"
#include "schedule/join_links.hpp"
#include "schedule/schedule.hpp"

namespace veltra::server {

class ClassroomApi;

// The parts of the server model the GraphQL fields are answered from.
struct ApiServices {
    Accounts& accounts;
    Schedule& schedule;
    JoinLinks& join_links;
    Room& room;
    Boards& boards;
};

// Builds the GraphQL service of the classroom schema (SDL text) over the server's model.
// Fails with a message when the schema does not parse or a resolver names a field it lacks.
std::variant<std::shared_ptr<ClassroomApi>, std::string> make_classroom_api(const std::string& sdl,
                                                                            ApiServices services);

// Runs one request body for one caller.
std::variant<nlohmann::ordered_json, BadRequest> run_request(const ClassroomApi& api,
                                                             const nlohmann::json& body,
                                                             const CallerHeaders& caller);

}  // namespace veltra::server
