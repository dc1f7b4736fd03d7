#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltra::server {

// Passwords are kept only as argon2id hashes (libsodium's encoded form with its own salt).
std::optional<std::string> hash_password(std::string_view password);
bool password_matches(std::string_view encoded_hash, std::string_view password);

// A new opaque bearer token or ticket: 32 random bytes, base64url without padding.
std::string random_token();

// What the database keeps of a token, a ticket or a device key: a BLAKE2b digest in
// hex, so a copy of the database does not hand out working credentials.
std::string credential_digest(std::string_view secret);

}  // namespace veltra::server
