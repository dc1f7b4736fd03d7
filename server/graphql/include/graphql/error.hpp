#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace veltra::server::graphql {

// A position in a document or schema text; both count from 1, columns in characters.
struct Location {
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    bool operator==(const Location&) const = default;
};

// One entry of a response's "errors" list, or the reason a document or schema was refused.
struct Error {
    std::string message;
    std::vector<Location> locations;
    nlohmann::json path;        // null, or the response path of a field error
    nlohmann::json extensions;  // null, or an object such as {"code": "FORBIDDEN"}

    // In the conventional key order: message, locations, path, extensions.
    nlohmann::ordered_json to_json() const;
};

}  // namespace veltra::server::graphql
