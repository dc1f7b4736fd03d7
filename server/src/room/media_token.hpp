#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace veltra::server {

// Where the media server runs and the key pair its access tokens are signed with.
struct MediaSettings {
    std::string url;
    std::string key;
    std::string secret;
};

// Who joins which media room with which rights.
struct MediaGrant {
    std::string identity;  // the account id
    std::string name;      // the full name shown to the others
    std::string room;
    bool can_publish = true;
    bool can_subscribe = true;
};

// How long a room token may be used to connect.
inline constexpr std::int64_t media_token_life_s = std::int64_t{10} * 60;

// Base64url without padding (the JWT alphabet).
std::string base64url(std::string_view bytes);

// base64url(HMAC-SHA256(secret, signing_input)), the signature part of an HS256 token.
std::string hs256_mac(std::string_view signing_input, std::string_view secret);

// A compact JWS with HS256: base64url(header).base64url(claims).base64url(HMAC-SHA256).
std::string hs256_jwt(const nlohmann::json& claims, std::string_view secret);

// A LiveKit access token for `grant`, valid from `now_s` for media_token_life_s seconds.
std::string media_access_token(const MediaSettings& settings, const MediaGrant& grant,
                               std::int64_t now_s);

}  // namespace veltra::server
