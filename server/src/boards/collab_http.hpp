#pragma once

#include "accounts/accounts.hpp"
#include "boards/boards.hpp"
#include "http/http_server.hpp"

namespace veltra::server {

inline constexpr std::string_view collab_http_prefix = "/edu/collab/boards/";

// GET <prefix><boardId>/ops?since=&limit=[&page=] → GetOpsResponse bytes, and
// GET <prefix><boardId>/pages/<pageId>/snapshot → PageSnapshot bytes. The caller signs in with
// its bearer token and must be allowed to open the board.
HttpResponse answer_collab_http(const HttpRequest& request, Boards& boards, Accounts& accounts);

// Decodes %XX escapes of a path segment or query value; none when an escape is malformed.
std::optional<std::string> percent_decoded(std::string_view text);

}  // namespace veltra::server
