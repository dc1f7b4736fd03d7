/*
 * Wraps an HTTP handler so that requests from the one app origin to API paths get cross-origin
 * headers. Any other origin, a request with no origin, or a path outside /edu/ or under /edu/dev/
 * passes to the inner handler without those headers. A preflight OPTIONS from the app is answered
 * here with 204 and never reaches the inner handler.
 */
#include "http/cross_origin.hpp"

namespace veltra::server {
namespace {

namespace http = boost::beast::http;

constexpr std::string_view allowed_headers =
    "Authorization, Content-Type, X-Requested-With, X-Request-ID, X-Veltra-Device";

bool is_api_path(std::string_view target) {
    // "/edu/graphql" qualifies; "/edu/dev/reset" and "/education" do not.
    return target.starts_with("/edu/") && !target.starts_with("/edu/dev/");
}

void allow(HttpResponse& response, const std::string& origin) {
    response.set(http::field::access_control_allow_origin, origin);
    // Vary: Origin keeps caches from serving this response to requests from another origin.
    response.set(http::field::vary, "Origin");
}

}  // namespace

HttpHandler allow_app_origin(HttpHandler inner, std::string app_origin) {
    return
        [inner = std::move(inner), app_origin = std::move(app_origin)](const HttpRequest& request) {
            const auto origin = request[http::field::origin];
            // The origin must match the configured one exactly, with no wildcard or prefix match.
            if (origin.empty() || origin != app_origin || !is_api_path(request.target())) {
                return inner(request);
            }
            if (request.method() == http::verb::options) {
                auto preflight = make_response(request, http::status::no_content, "text/plain", "");
                allow(preflight, app_origin);
                preflight.set(http::field::access_control_allow_methods, "GET, POST");
                preflight.set(http::field::access_control_allow_headers, allowed_headers);
                // Browsers may reuse this preflight answer for 600 seconds.
                preflight.set(http::field::access_control_max_age, "600");
                return preflight;
            }
            auto response = inner(request);
            allow(response, app_origin);
            return response;
        };
}

}  // namespace veltra::server
