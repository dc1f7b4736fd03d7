#pragma once

#include <memory>
#include <string>
#include <variant>

#include "accounts.hpp"
#include "graphql_http.hpp"
#include "room.hpp"

namespace veltra::server {

class ClassroomApi;

// Builds the GraphQL service of the classroom schema (SDL text) over the server's model.
// Fails with a message when the schema does not parse or a resolver names a field it lacks.
std::variant<std::shared_ptr<ClassroomApi>, std::string> make_classroom_api(const std::string& sdl,
                                                                            Accounts& accounts,
                                                                            Room& room);

// Runs one request body for one caller.
std::variant<nlohmann::ordered_json, BadRequest> run_request(const ClassroomApi& api,
                                                             const nlohmann::json& body,
                                                             const CallerHeaders& caller);

}  // namespace veltra::server
