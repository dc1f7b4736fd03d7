#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "http/http_server.hpp"

namespace veltra::server {

// What the transport knows about a GraphQL call besides its body.
struct CallerHeaders {
    std::optional<std::string> bearer_token;
    std::optional<std::string> device_key;
    std::string request_id;
};

// A body that is JSON but not a GraphQL request (no query text, variables not an object…).
struct BadRequest {
    std::string reason;
};

// Runs one GraphQL request body and returns the JSON answer ({data, errors}).
using GraphqlService = std::function<std::variant<nlohmann::ordered_json, BadRequest>(
    const nlohmann::json& body, const CallerHeaders& caller)>;

// A request header's value; none when absent or empty.
std::optional<std::string> header(const HttpRequest& request, std::string_view name);
// The caller's bearer token and device key from the request headers.
CallerHeaders caller_headers(const HttpRequest& request, std::string request_id);

// A request id the caller may choose: 8 to 128 letters, digits and ". _ : -".
bool is_valid_request_id(std::string_view id);

// The HTTP side of /edu/graphql: POST only, the cross-site guard header, the caller's
// credentials and request id, a JSON body. Refusals of the call itself are GraphQL-shaped
// errors with HTTP 400; everything the service decides is HTTP 200.
HttpResponse answer_graphql(const HttpRequest& request, const GraphqlService& service);

}  // namespace veltra::server
