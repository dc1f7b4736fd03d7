/*
 * Serves MediaStandIn::read over HTTP: a POST with a bearer media token gets the room as that
 * token's holder sees it; any other method is refused with 405, and a missing or unaccepted token
 * with 401.
 */
#include "room/media_stand_in_http.hpp"

namespace veltra::server {

namespace http = boost::beast::http;

HttpHandler media_stand_in_http(MediaStandIn& media, const ServerClock& clock) {
    return [&media, &clock](const HttpRequest& request) {
        if (request.method() != http::verb::post) {
            return make_response(request, http::status::method_not_allowed, "text/plain",
                                 "chỉ nhận POST");
        }
        constexpr std::string_view scheme = "Bearer ";
        const std::string_view authorization = request[http::field::authorization];
        // Only the exact prefix "Bearer " is recognised. The clock gives milliseconds and tokens
        // carry seconds, so 125999 ms reads as 125 s.
        const auto room =
            authorization.starts_with(scheme)
                ? media.read(authorization.substr(scheme.size()), clock.now_ms() / 1000)
                : std::nullopt;
        if (!room) {
            return make_response(request, http::status::unauthorized, "application/json",
                                 R"({"error":"mã vào phòng không hợp lệ"})");
        }
        auto response = make_response(request, http::status::ok, "application/json", room->dump());
        response.set(http::field::cache_control, "no-store");
        return response;
    };
}

}  // namespace veltra::server
