/*
 * Parses minisign public keys and signatures that arrive as base64 text of the whole minisign
 * file, and verifies a file against them with libsodium. Both parsers decode the outer base64,
 * split the result into lines, and decode the key or signature line into fixed byte arrays.
 * verify_file then checks the key id, then the Ed25519 signature over the file or its BLAKE2b-512
 * hash, and last the global signature over the signature and trusted comment. verify_file calls
 * sodium_init itself.
 */
#include "minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace veltra::host::capnhat {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::string_view legacy_algorithm = "Ed";
constexpr std::string_view prehashed_algorithm = "ED";

// The buffer is sized for the largest possible output: every 4 characters give at most 3 bytes,
// plus slack. Decoding counts as failed unless libsodium consumes the whole text, so any character
// it stops at rejects the input.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// The lines of a minisign file; a final line break is optional, carriage returns are dropped.
std::vector<std::string> lines_of(const std::vector<std::uint8_t>& bytes) {
    // Example: "a\r\nb\n" gives ["a", "b"]. A blank line before the end stays as an empty string,
    // but no empty piece is added after the final break.
    std::vector<std::string> lines;
    std::string line;
    for (const auto byte : bytes) {
        if (byte == '\n') {
            lines.push_back(std::move(line));
            line.clear();
        } else if (byte != '\r') {
            line.push_back(static_cast<char>(byte));
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// The feed's text is base64 of the minisign file, and the file's key or signature line is itself
// base64, so the data is decoded twice. Requiring exactly count lines also guarantees that
// lines.front() exists, since callers pass 2 or 4.
std::variant<std::vector<std::string>, MinisignError> decoded_lines(std::string_view base64_file,
                                                                    std::size_t count,
                                                                    const char* what) {
    const auto bytes = from_base64(base64_file);
    if (!bytes) return MinisignError{std::string(what) + " is not base64"};
    auto lines = lines_of(*bytes);
    if (lines.size() != count || !lines.front().starts_with(untrusted_prefix)) {
        return MinisignError{std::string(what) + " is not a minisign " + what + " file"};
    }
    return lines;
}

// The caller must already have checked that source holds offset + N bytes, because the copy does
// no bounds check.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& target, const std::vector<std::uint8_t>& source,
               std::size_t offset) {
    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(offset), N, target.begin());
}

// Compares only the first algorithm.size() bytes of blob, so callers check the blob's size before
// calling it.
bool algorithm_is(const std::vector<std::uint8_t>& blob, std::string_view algorithm) {
    return std::equal(algorithm.begin(), algorithm.end(), blob.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The message the file signature covers: the file itself, or its BLAKE2b-512 hash.
std::variant<std::vector<std::uint8_t>, MinisignError> signed_message(
    const std::filesystem::path& file, bool prehashed) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return MinisignError{"cannot read " + file.filename().string()};
    std::vector<std::uint8_t> message;
    crypto_generichash_state state;
    // libsodium's generic hash is BLAKE2b; here it is unkeyed and produces 64 bytes.
    if (prehashed) crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> chunk(std::size_t{1} << 16);
    // The last read usually returns fewer bytes and sets eof and fail. gcount still counts those
    // bytes, so they are used, and the loop then stops.
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
        if (prehashed) {
            crypto_generichash_update(&state, bytes, got);
        } else {
            message.insert(message.end(), bytes, bytes + got);
        }
    }
    // Only bad() marks a read error, because a normal end of file also sets the fail bit.
    if (in.bad()) return MinisignError{"cannot read " + file.filename().string()};
    if (prehashed) {
        message.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash_final(&state, message.data(), message.size());
    }
    return message;
}

}  // namespace

std::variant<MinisignPublicKey, MinisignError> parse_public_key(std::string_view base64_file) {
    auto lines = decoded_lines(base64_file, 2, "public key");
    if (auto* error = std::get_if<MinisignError>(&lines)) return *error;
    const auto blob = from_base64(std::get<std::vector<std::string>>(lines)[1]);
    // Key layout: 2 bytes of algorithm, 8 of key id and 32 of key, 42 bytes in all. Public keys
    // must name "Ed".
    if (!blob || blob->size() != 2 + 8 + 32 || !algorithm_is(*blob, legacy_algorithm)) {
        return MinisignError{"public key line is not an Ed25519 minisign key"};
    }
    MinisignPublicKey key;
    copy_into(key.key_id, *blob, 2);
    copy_into(key.key, *blob, 10);
    return key;
}

std::variant<MinisignSignature, MinisignError> parse_signature(std::string_view base64_file) {
    auto decoded = decoded_lines(base64_file, 4, "signature");
    if (auto* error = std::get_if<MinisignError>(&decoded)) return *error;
    const auto& lines = std::get<std::vector<std::string>>(decoded);
    const auto blob = from_base64(lines[1]);
    // Signature layout: 2 bytes of algorithm, 8 of key id and 64 of signature. "ED" means the file
    // was hashed before signing, and "Ed" means it was signed as is.
    if (!blob || blob->size() != 2 + 8 + 64) return MinisignError{"signature line is malformed"};
    MinisignSignature signature;
    if (algorithm_is(*blob, prehashed_algorithm)) {
        signature.prehashed = true;
    } else if (!algorithm_is(*blob, legacy_algorithm)) {
        return MinisignError{"signature algorithm is not supported"};
    }
    copy_into(signature.key_id, *blob, 2);
    copy_into(signature.signature, *blob, 10);
    if (!lines[2].starts_with(trusted_prefix)) return MinisignError{"trusted comment is missing"};
    // The trusted comment keeps every byte after the prefix unchanged, because the global
    // signature covers exactly those bytes.
    signature.trusted_comment = lines[2].substr(trusted_prefix.size());
    const auto global = from_base64(lines[3]);
    if (!global || global->size() != 64) return MinisignError{"global signature is malformed"};
    copy_into(signature.global_signature, *global, 0);
    return signature;
}

std::optional<MinisignError> verify_file(const MinisignPublicKey& key,
                                         const MinisignSignature& signature,
                                         const std::filesystem::path& file) {
    // sodium_init returns a negative value only on failure, and calling it again is allowed.
    if (sodium_init() < 0) return MinisignError{"the signature library cannot start"};
    // The key id is compared first, so a signature from another key is reported as such and the
    // file is never read.
    if (signature.key_id != key.key_id) {
        return MinisignError{"signature was made with another key"};
    }
    auto message = signed_message(file, signature.prehashed);
    if (auto* error = std::get_if<MinisignError>(&message)) return *error;
    const auto& bytes = std::get<std::vector<std::uint8_t>>(message);
    if (crypto_sign_verify_detached(signature.signature.data(), bytes.data(), bytes.size(),
                                    key.key.data()) != 0) {
        return MinisignError{"signature does not match the file"};
    }
    // The global signature covers the 64 signature bytes followed by the trusted comment. Checking
    // it ties the comment to this file signature.
    std::vector<std::uint8_t> global_message(signature.signature.begin(),
                                             signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                    global_message.size(), key.key.data()) != 0) {
        return MinisignError{"trusted comment does not match its signature"};
    }
    return std::nullopt;
}

}  // namespace veltra::host::capnhat
