/*
 * Wraps libsodium for the account code: argon2id password hashes that carry their own salt, random
 * bearer tokens, and BLAKE2b hex digests of secrets for storage.
 */
#include "accounts/credentials.hpp"

#include <sodium.h>

#include <array>

namespace veltra::server {
namespace {

// OWASP's argon2id minimum (19 MiB, 2 passes): a class of 40 signing in at once must not need
// gigabytes, and this is a development server.
constexpr unsigned long long password_ops = 2;
constexpr std::size_t password_memory = std::size_t{19} * 1024 * 1024;
constexpr std::size_t token_bytes = 32;

}  // namespace

std::optional<std::string> hash_password(std::string_view password) {
    std::array<char, crypto_pwhash_STRBYTES> encoded{};
    if (crypto_pwhash_str_alg(encoded.data(), password.data(), password.size(), password_ops,
                              password_memory, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        // Returns nullopt when libsodium cannot hash, for example when the 19 MiB it needs cannot
        // be allocated.
        return std::nullopt;
    }
    return std::string(encoded.data());
}

bool password_matches(std::string_view encoded_hash, std::string_view password) {
    const std::string hash(encoded_hash);  // the encoded form must be NUL-terminated
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string random_token() {
    std::array<unsigned char, token_bytes> raw{};
    randombytes_buf(raw.data(), raw.size());
    constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // ENCODED_LEN counts a trailing NUL, so the buffer is one longer than the text; 32 bytes give
    // 43 characters, and the resize below cuts at that NUL.
    std::string text(sodium_base64_ENCODED_LEN(token_bytes, variant), '\0');
    sodium_bin2base64(text.data(), text.size(), raw.data(), raw.size(), variant);
    text.resize(text.find('\0'));
    return text;
}

std::string credential_digest(std::string_view secret) {
    std::array<unsigned char, crypto_generichash_BYTES> digest{};
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                       nullptr, 0);
    // BLAKE2b's default 32 bytes give 64 hex digits; bin2hex also writes a NUL, hence the extra
    // byte that pop_back drops.
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    return hex;
}

}  // namespace veltra::server
