#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "http/http_server.hpp"

namespace veltra::server {

// Why a control action did not run: HTTP 400 for a bad request, 404 for something unknown,
// 409 for a state that does not allow it.
struct ControlRefusal {
    boost::beast::http::status status;
    std::string message;
};
using ControlResult = std::variant<nlohmann::json, ControlRefusal>;

// One action of the teacher and test control API, given the request's JSON object.
using ControlAction = std::function<ControlResult(const nlohmann::json& body)>;

// The loopback-only control API under POST /edu/dev/<action>, used by the teacher console, the
// scripted demo teacher and the end-to-end tests. Each area of the server registers its own
// actions; the router owns the request checks.
class DevControl {
  public:
    // `summary` is shown by the teacher console next to the action's name.
    void add(const std::string& name, std::string summary, ControlAction action);

    // Answers POST /edu/dev/<action>: the action's JSON result, or {"error": message}.
    [[nodiscard]] HttpResponse answer(const HttpRequest& request) const;
    // Runs an action directly (the scripted teacher drives the server the same way).
    [[nodiscard]] ControlResult run(const std::string& name, const nlohmann::json& body) const;
    // {name: summary} of every action, for the console.
    [[nodiscard]] nlohmann::json catalogue() const;

  private:
    struct Entry {
        std::string summary;
        ControlAction action;
    };
    std::map<std::string, Entry, std::less<>> actions_;
};

// Helpers for actions reading their body.
ControlRefusal bad_control_request(std::string message);
ControlRefusal control_not_found(std::string message);
ControlRefusal control_conflict(std::string message);
// The text member `key` of `body`, or nullptr when absent or not a non-empty string.
const std::string* text_member(const nlohmann::json& body, const char* key);
// The integer or true/false member `key` of `body`, or nothing when absent or of another type.
std::optional<std::int64_t> integer_member(const nlohmann::json& body, const char* key);
std::optional<bool> flag_member(const nlohmann::json& body, const char* key);

}  // namespace veltra::server
