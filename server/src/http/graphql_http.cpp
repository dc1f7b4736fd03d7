/*
 * Handles the HTTP side of GraphQL calls: answer_graphql picks a request id, then checks the
 * method, the guard header and the body in that order, and only then hands the parsed object and
 * the caller's headers to the service. Every response carries the request id in X-Request-ID,
 * whether or not it is a refusal. Each refusal is a GraphQL-style errors array, sent with HTTP
 * 400, or 405 for a wrong method.
 */
#include "http/graphql_http.hpp"

#include <algorithm>

#include "accounts/credentials.hpp"
#include "http/client_json.hpp"

namespace veltra::server {
namespace {

namespace http = boost::beast::http;

constexpr std::string_view device_header = "X-Veltra-Device";
constexpr std::string_view request_id_header = "X-Request-ID";

// Only the exact, case-sensitive prefix counts: "Bearer abc" yields "abc", while "bearer abc" or a
// bare "Bearer " yields none.
std::optional<std::string> bearer_token(const HttpRequest& request) {
    const auto value = header(request, "Authorization");
    constexpr std::string_view scheme = "Bearer ";
    if (!value || !value->starts_with(scheme) || value->size() == scheme.size()) {
        return std::nullopt;
    }
    return value->substr(scheme.size());
}

template <class Json>
HttpResponse json_response(const HttpRequest& request, http::status status, const Json& body,
                           const std::string& request_id) {
    // With the replace handler, dump substitutes invalid UTF-8 instead of throwing, so a body with
    // bad bytes still serializes.
    auto response = make_response(request, status, "application/json",
                                  body.dump(-1, ' ', false, Json::error_handler_t::replace));
    response.set(request_id_header, request_id);
    return response;
}

// The shape is {"errors":[{"message":…,"extensions":{"code":"BAD_REQUEST"}}]}, so clients read
// refusals the same way as service errors.
nlohmann::json refusal(std::string message) {
    return {{"errors", nlohmann::json::array({{{"message", std::move(message)},
                                               {"extensions", {{"code", "BAD_REQUEST"}}}}})}};
}

}  // namespace

std::optional<std::string> header(const HttpRequest& request, std::string_view name) {
    const auto it = request.find(name);
    // A header sent with an empty value counts as absent, so an empty X-Requested-With fails the
    // guard just like a missing one.
    if (it == request.end() || it->value().empty()) return std::nullopt;
    return std::string(it->value());
}

CallerHeaders caller_headers(const HttpRequest& request, std::string request_id) {
    return {bearer_token(request), header(request, device_header), std::move(request_id)};
}

bool is_valid_request_id(std::string_view id) {
    if (id.size() < 8 || id.size() > 128) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == ':' || c == '-';
    });
}

HttpResponse answer_graphql(const HttpRequest& request, const GraphqlService& service) {
    const auto asked_id = header(request, request_id_header);
    // A caller's id is echoed only if valid; "abc" (too short) or one containing a space is
    // replaced by "s-" plus a random token.
    const std::string request_id =
        asked_id && is_valid_request_id(*asked_id) ? *asked_id : "s-" + random_token();
    if (request.method() != http::verb::post) {
        auto response = json_response(request, http::status::method_not_allowed,
                                      refusal("chỉ nhận POST"), request_id);
        response.set(http::field::allow, "POST");
        return response;
    }
    // Any non-empty value passes; the header's presence is the whole check.
    if (!header(request, "X-Requested-With")) {
        return json_response(request, http::status::bad_request,
                             refusal("thiếu tiêu đề X-Requested-With"), request_id);
    }
    const auto read = read_client_json(request.body());
    const auto* body = std::get_if<nlohmann::json>(&read);
    if (body == nullptr || !body->is_object()) {
        // Only a depth fault gets its own message; any other parse fault, and valid JSON that is
        // not an object, such as [] or 42, share the generic one.
        const bool too_deep = body == nullptr && std::get<JsonFault>(read) == JsonFault::too_deep;
        return json_response(
            request, http::status::bad_request,
            refusal(too_deep ? "JSON lồng quá sâu" : "thân yêu cầu không phải JSON hợp lệ"),
            request_id);
    }
    const CallerHeaders caller = caller_headers(request, request_id);
    auto answer = service(*body, caller);
    if (auto* bad = std::get_if<BadRequest>(&answer)) {
        return json_response(request, http::status::bad_request, refusal(bad->reason), request_id);
    }
    // ordered_json keeps the key order the service produced when the body is written.
    return json_response(request, http::status::ok, std::get<nlohmann::ordered_json>(answer),
                         request_id);
}

}  // namespace veltra::server
