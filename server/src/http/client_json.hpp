#pragma once

#include <nlohmann/json.hpp>
#include <string_view>
#include <variant>

namespace veltra::server {

// How deep JSON sent by a client may nest. The app's own bodies stay under ten levels; the bound
// keeps every later walk over a value (copying, coercing, printing) far from the end of the stack.
inline constexpr int max_client_json_depth = 64;

enum class JsonFault { malformed, too_deep };

// Reads JSON that arrived from a client: GraphQL bodies, realtime frames, control bodies. Nesting
// deeper than `max_client_json_depth` is refused while reading, before anything at that depth is
// built, so no value that reaches the rest of the server can overflow a recursive walk.
std::variant<nlohmann::json, JsonFault> read_client_json(std::string_view text);

}  // namespace veltra::server
