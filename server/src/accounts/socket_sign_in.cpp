/*
 * Uses the Sec-WebSocket-Protocol header to accept or refuse an upgrade and to find who opened it.
 * offered_protocols splits the header, accept_upgrade requires the service's protocol among the
 * items, and socket_sign_in takes the token from the first 'bearer.' item and asks
 * Accounts::read_session for the account, device and scope. refuse_upgrade answers 400 and closes
 * the connection.
 */
#include "accounts/socket_sign_in.hpp"

#include <algorithm>
#include <boost/beast/http.hpp>
#include <memory>

#include "accounts/credentials.hpp"

namespace veltra::server {
namespace {

namespace beast = boost::beast;

constexpr std::string_view bearer_prefix = "bearer.";

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

std::vector<std::string> offered_protocols(std::string_view header) {
    std::vector<std::string> protocols;
    while (!header.empty()) {
        const auto comma = header.find(',');
        auto item = trimmed(header.substr(0, comma));
        // Empty items are dropped: 'a, ,bearer.x' gives two entries.
        if (!item.empty()) protocols.push_back(std::move(item));
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    return protocols;
}

std::vector<std::string> offered_protocols(const HttpRequest& request) {
    return offered_protocols(request[beast::http::field::sec_websocket_protocol]);
}

bool offers(const std::vector<std::string>& protocols, std::string_view protocol) {
    return std::find(protocols.begin(), protocols.end(), protocol) != protocols.end();
}

SocketSignIn socket_sign_in(Accounts& accounts, const std::vector<std::string>& protocols) {
    SocketSignIn sign_in;
    const auto bearer = std::find_if(protocols.begin(), protocols.end(), [](const auto& item) {
        return item.starts_with(bearer_prefix);
    });
    if (bearer == protocols.end()) {
        sign_in.refusal = "UNAUTHENTICATED";
        return sign_in;
    }
    // The token is what follows the seven-character prefix: 'bearer.abc' gives 'abc'.
    const std::string token = bearer->substr(bearer_prefix.size());
    const auto session = accounts.read_session(CallerHeaders{token, std::nullopt, ""});
    // No viewer object means the session is gone; the refusal is the reason read_session gives, or
    // EXPIRED when it gives no string.
    if (!session.viewer.is_object()) {
        sign_in.refusal = session.signed_out_reason.is_string()
                              ? session.signed_out_reason.get<std::string>()
                              : "EXPIRED";
        return sign_in;
    }
    sign_in.account_id = session.viewer.at("id").get<std::string>();
    sign_in.device_id = session.device_id;
    // The same digest that keys the sign_in_sessions row and that Revocations entries carry.
    sign_in.token_digest = credential_digest(token);
    const auto& scope = session.viewer.value("scopeSessionId", nlohmann::json());
    // scope_session_id stays empty for a session not limited to a class.
    if (scope.is_string()) sign_in.scope_session_id = scope.get<std::string>();
    return sign_in;
}

void refuse_upgrade(beast::tcp_stream stream, const HttpRequest& request, std::string message) {
    // The stream and response are moved into shared pointers that the write handler captures,
    // keeping both alive until the write finishes.
    auto owned = std::make_shared<beast::tcp_stream>(std::move(stream));
    auto response = std::make_shared<HttpResponse>(
        make_response(request, beast::http::status::bad_request, "text/plain", std::move(message)));
    response->prepare_payload();
    beast::http::async_write(*owned, *response, [owned, response](beast::error_code, std::size_t) {
        // The socket is shut down in both directions whether or not the write succeeded, and
        // shutdown errors are ignored.
        beast::error_code ignored;
        owned->socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    });
}

}  // namespace veltra::server
