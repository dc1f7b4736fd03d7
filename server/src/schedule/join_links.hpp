#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/accounts.hpp"
#include "http/graphql_http.hpp"
#include "storage/refusal.hpp"
#include "storage/store.hpp"

namespace veltra::server {

// The role a join token's first character names: "t" main teacher, "a" assistant, "s" student.
// Nothing for text that is not 16–128 base64url characters or has another first character.
std::optional<std::string> join_token_role(std::string_view token);

// A new join link for an account enrolled in the class with the role.
struct NewJoinLink {
    std::string class_session_id;
    std::string account_id;
    std::string role;                         // TEACHER, ASSISTANT or STUDENT
    std::optional<std::int64_t> valid_from;   // default: when the class opens
    std::optional<std::int64_t> valid_until;  // default: when the class ends
};
// Stores the link and returns its token: the only time the token exists in the clear.
std::string create_join_link(Database& db, const NewJoinLink& link, std::int64_t now);
// Stores the digest of a given token for the link (the demo seed's fixed tokens).
void create_stored_link(Database& db, const std::string& token, const NewJoinLink& link,
                        std::int64_t now);

// Personal join links: a token that signs its account into a session limited to one class
// session, within the link's validity window. Only digests of the tokens are stored.
class JoinLinks {
  public:
    JoinLinks(Store& store, const ServerClock& clock, Accounts& accounts)
        : store_(store), clock_(clock), accounts_(accounts) {}

    // Signs the link's account in on the caller's machine, replacing whatever session the
    // machine held; refusals carry the link's class as `target` once the token is known.
    Answer redeem(const std::string& token, const nlohmann::json& device,
                  const CallerHeaders& caller);
    // The link's state without creating a session.
    Answer status(const std::string& token, const CallerHeaders& caller);

  private:
    Store& store_;
    const ServerClock& clock_;
    Accounts& accounts_;
};

}  // namespace veltra::server
