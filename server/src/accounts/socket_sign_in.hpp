#pragma once

#include <boost/beast/core/tcp_stream.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/accounts.hpp"
#include "http/http_server.hpp"

namespace veltra::server {

// Who opened a WebSocket, from its "bearer.<token>" sub-protocol.
struct SocketSignIn {
    std::string account_id;
    std::string device_id;
    std::string token_digest;
    std::string scope_session_id;  // a join-link sign-in may only see its own class
    std::string refusal;           // set when the sign-in is missing or revoked
};

// The sub-protocols a WebSocket client offered, in order.
std::vector<std::string> offered_protocols(std::string_view header);
// The sub-protocols of an upgrade request.
std::vector<std::string> offered_protocols(const HttpRequest& request);
bool offers(const std::vector<std::string>& protocols, std::string_view protocol);

// Reads the sign-in the first bearer sub-protocol names.
SocketSignIn socket_sign_in(Accounts& accounts, const std::vector<std::string>& protocols);

// Answers an upgrade that did not offer the service's protocol with 400 and closes.
void refuse_upgrade(boost::beast::tcp_stream stream, const HttpRequest& request,
                    std::string message);

// Starts a `Connection(service, stream)` for an upgrade that offers `protocol`; refuses any
// other: without the protocol this is not a client of the service.
template <class Connection, class Service>
void accept_upgrade(Service& service, const char* protocol, const HttpRequest& request,
                    boost::beast::tcp_stream stream) {
    if (!offers(offered_protocols(request), protocol)) {
        refuse_upgrade(std::move(stream), request, std::string("cần giao thức ") + protocol);
        return;
    }
    std::make_shared<Connection>(service, std::move(stream))->start(request);
}

}  // namespace veltra::server
