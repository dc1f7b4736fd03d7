#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <variant>

namespace veltra::server {

// An explicit refusal of a call: a GraphQL error with this code, reason and message, plus any
// further extension fields the reason carries (`revokedReason`, `target`, `validFrom`…).
struct Refusal {
    std::string code;
    std::string reason;
    std::string message;
    nlohmann::json details = nlohmann::json::object();
};
using Answer = std::variant<nlohmann::json, Refusal>;

}  // namespace veltra::server
