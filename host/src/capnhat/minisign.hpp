#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace veltra::host::capnhat {

// Why a key or a signature was refused; the text goes to the update log.
struct MinisignError {
    std::string message;
};

using MinisignKeyId = std::array<std::uint8_t, 8>;

// A minisign public key: its key id and Ed25519 key.
struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

// A minisign signature file: the signature of the file (over the file itself in the legacy
// "Ed" form, over its BLAKE2b-512 hash in the "ED" form), and the trusted comment with the
// global signature that binds it to the file signature.
struct MinisignSignature {
    bool prehashed = false;
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The public key as it is built in: the base64 text of the two-line public-key file
// ("untrusted comment: …" and the key line).
std::variant<MinisignPublicKey, MinisignError> parse_public_key(std::string_view base64_file);

// The signature as the feed carries it: the base64 text of the four-line signature file.
std::variant<MinisignSignature, MinisignError> parse_signature(std::string_view base64_file);

// Checks everything the signature claims: that it was made by `key` (key id and signature over
// the file) and that its trusted comment is the one signed with it.
std::optional<MinisignError> verify_file(const MinisignPublicKey& key,
                                         const MinisignSignature& signature,
                                         const std::filesystem::path& file);

}  // namespace veltra::host::capnhat
