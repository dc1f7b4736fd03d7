/*
 * Routes POST /edu/dev/<action> to named control actions. answer checks the method and the
 * cross-site rules, cuts the action name out of the target, and parses the body, with an empty
 * body treated as {}. It then calls run and maps the outcome to JSON. Refusals become {"error":
 * message} with their own status. The body helpers give actions a uniform way to read members,
 * treating a wrong type the same as a missing member.
 */
#include "control/dev_control.hpp"

#include "http/client_json.hpp"

namespace veltra::server {
namespace {

namespace http = boost::beast::http;

// Its length is used to cut the action name out of the request target.
constexpr std::string_view control_prefix = "/edu/dev/";

HttpResponse json_response(const HttpRequest& request, http::status status,
                           const nlohmann::json& body) {
    auto response = make_response(request, status, "application/json", body.dump());
    // Control answers reflect live state, so they are never cached.
    response.set(http::field::cache_control, "no-store");
    return response;
}

HttpResponse refusal_response(const HttpRequest& request, const ControlRefusal& refusal) {
    return json_response(request, refusal.status, {{"error", refusal.message}});
}

// Pages of other sites can send simple cross-site POSTs to a loopback port. Requiring a JSON
// content type forces a CORS preflight, which this server never grants, and a browser's Origin
// must be this server's own.
std::optional<ControlRefusal> cross_site_refusal(const HttpRequest& request) {
    // The content type is checked before Origin. A request without a JSON type is refused with 415
    // whatever its origin.
    const auto type = request[http::field::content_type];
    if (!type.starts_with("application/json")) {
        return ControlRefusal{http::status::unsupported_media_type,
                              "cần Content-Type: application/json"};
    }
    const auto origin = request[http::field::origin];
    // Requests without an Origin header, from clients that are not browsers, are not checked
    // further.
    if (origin.empty()) return std::nullopt;
    const auto host = request[http::field::host];
    if (origin != "http://" + std::string(host)) {
        return ControlRefusal{http::status::forbidden, "nguồn gọi không được phép"};
    }
    return std::nullopt;
}

}  // namespace

ControlRefusal bad_control_request(std::string message) {
    return {http::status::bad_request, std::move(message)};
}
ControlRefusal control_not_found(std::string message) {
    return {http::status::not_found, std::move(message)};
}
ControlRefusal control_conflict(std::string message) {
    return {http::status::conflict, std::move(message)};
}

const std::string* text_member(const nlohmann::json& body, const char* key) {
    const auto found = body.find(key);
    if (found == body.end() || !found->is_string()) return nullptr;
    const auto* text = found->get_ptr<const std::string*>();
    // An empty string is treated like a missing member.
    return text->empty() ? nullptr : text;
}

std::optional<std::int64_t> integer_member(const nlohmann::json& body, const char* key) {
    const auto found = body.find(key);
    if (found == body.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<std::int64_t>();
}

std::optional<bool> flag_member(const nlohmann::json& body, const char* key) {
    const auto found = body.find(key);
    if (found == body.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

void DevControl::add(const std::string& name, std::string summary, ControlAction action) {
    // Registering a name a second time replaces the earlier entry.
    actions_[name] = Entry{std::move(summary), std::move(action)};
}

ControlResult DevControl::run(const std::string& name, const nlohmann::json& body) const {
    const auto found = actions_.find(name);
    // An unknown name is reported before the body's shape is checked.
    if (found == actions_.end()) return control_not_found("không có thao tác " + name);
    if (!body.is_object()) return bad_control_request("nội dung phải là một đối tượng JSON");
    return found->second.action(body);
}

nlohmann::json DevControl::catalogue() const {
    auto listed = nlohmann::json::object();
    for (const auto& [name, entry] : actions_) listed[name] = entry.summary;
    return listed;
}

HttpResponse DevControl::answer(const HttpRequest& request) const {
    if (request.method() != http::verb::post) {
        return refusal_response(request, {http::status::method_not_allowed, "chỉ nhận POST"});
    }
    if (auto refusal = cross_site_refusal(request)) return refusal_response(request, *refusal);
    const std::string_view target = request.target();
    // The name runs from the end of the prefix to the first '?'. For example,
    // "/edu/dev/board-open?x=1" gives "board-open".
    const auto name =
        target.substr(control_prefix.size(), target.find('?') == std::string_view::npos
                                                 ? std::string_view::npos
                                                 : target.find('?') - control_prefix.size());
    const auto body = request.body().empty()
                          ? std::variant<nlohmann::json, JsonFault>(nlohmann::json::object())
                          : read_client_json(request.body());
    // A body nested too deeply is reported apart from one that is not JSON. Both are 400.
    if (const auto* fault = std::get_if<JsonFault>(&body)) {
        return refusal_response(request, bad_control_request(*fault == JsonFault::too_deep
                                                                 ? "JSON lồng quá sâu"
                                                                 : "nội dung không phải JSON"));
    }
    auto result = run(std::string(name), std::get<nlohmann::json>(body));
    if (auto* refusal = std::get_if<ControlRefusal>(&result)) {
        return refusal_response(request, *refusal);
    }
    return json_response(request, http::status::ok, std::get<nlohmann::json>(result));
}

}  // namespace veltra::server
