/*
 * Builds signed access tokens for the media server. Claims and a fixed header are serialised to
 * JSON and base64url-encoded with libsodium, joined by a dot, and signed with HMAC-SHA256 under
 * the shared secret. media_access_token fixes the claims from a grant and a start time, and
 * hs256_jwt and hs256_mac do the encoding and signing.
 */
#include "room/media_token.hpp"

#include <sodium.h>

#include <array>
#include <vector>

namespace veltra::server {

std::string base64url(std::string_view bytes) {
    const auto variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The length libsodium reports includes the terminating NUL, so returning text.data() as a C
    // string drops it; 32 MAC bytes take 44 chars of buffer and give 43 characters.
    std::vector<char> text(sodium_base64_encoded_len(bytes.size(), variant));
    sodium_bin2base64(text.data(), text.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), variant);
    return text.data();
}

std::string hs256_mac(std::string_view signing_input, std::string_view secret) {
    // The secret may have any length, so the streaming form of the HMAC is used.
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret.data()),
                                secret.size());
    crypto_auth_hmacsha256_update(
        &state, reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size());
    std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac{};
    crypto_auth_hmacsha256_final(&state, mac.data());
    return base64url(std::string_view(reinterpret_cast<const char*>(mac.data()), mac.size()));
}

std::string hs256_jwt(const nlohmann::json& claims, std::string_view secret) {
    const nlohmann::json header{{"alg", "HS256"}, {"typ", "JWT"}};
    const auto signing_input = base64url(header.dump()) + "." + base64url(claims.dump());
    return signing_input + "." + hs256_mac(signing_input, secret);
}

std::string media_access_token(const MediaSettings& settings, const MediaGrant& grant,
                               std::int64_t now_s) {
    // nbf and exp are seconds: a token issued at 1000 s is good until 1600 s. The video grant
    // limits it to grant.room with the grant's publish and subscribe rights.
    const nlohmann::json claims{{"iss", settings.key},
                                {"sub", grant.identity},
                                {"name", grant.name},
                                {"nbf", now_s},
                                {"exp", now_s + media_token_life_s},
                                {"video",
                                 {{"room", grant.room},
                                  {"roomJoin", true},
                                  {"canPublish", grant.can_publish},
                                  {"canSubscribe", grant.can_subscribe}}}};
    return hs256_jwt(claims, settings.secret);
}

}  // namespace veltra::server
