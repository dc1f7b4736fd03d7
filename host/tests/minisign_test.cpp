/*
 * Tests the minisign reader and verifier. parse_public_key and parse_signature read base64 texts,
 * and verify_file checks a parsed signature against a package file under a public key. The suite
 * shares keys made once by SigningSuite, school being the expected key and stranger another, and
 * writes one package file. verdict runs parse and then verify, giving the error message, or an
 * empty string when the signature holds. Cases cover both signature forms, altered comments,
 * altered package bytes and cut or mismatched inputs.
 */
#include "minisign.hpp"

#include <gtest/gtest.h>

#include "update_fixtures.hpp"

namespace veltra::host::capnhat {
namespace {

namespace fs = std::filesystem;
using testing::base64;
using testing::read_text;

class MinisignTest : public testing::SigningSuite {
  protected:
    // The base set-up runs first so that the keys and key_dir exist before the package is written.
    static void SetUpTestSuite() {
        SigningSuite::SetUpTestSuite();
        // The package is large enough that byte 50 000, flipped later, lies well inside it.
        testing::write_text(package(), std::string(100'000, 'x') + "veltra");
    }
    static fs::path package() { return key_dir->path() / "package.tar.gz"; }

    static MinisignPublicKey key() {
        // std::get throws if the school key fails to parse, so a broken fixture stops the test at
        // once.
        return std::get<MinisignPublicKey>(parse_public_key(school->pubkey()));
    }
    // Verifies `signature` (as the feed carries it) for `file`; "" when it holds.
    static std::string verdict(const std::string& signature, const fs::path& file = package()) {
        auto parsed = parse_signature(signature);
        if (auto* error = std::get_if<MinisignError>(&parsed)) return error->message;
        auto error = verify_file(key(), std::get<MinisignSignature>(parsed), file);
        return error ? error->message : "";
    }
};

// The signature file with its trusted comment line replaced.
std::string with_trusted_comment(const std::string& signature, const std::string& comment) {
    // Base64 decoding never yields more bytes than its input, so signature.size() is a large
    // enough buffer, and length receives the real size.
    std::string decoded(signature.size(), '\0');
    std::size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                      signature.data(), signature.size(), nullptr, &length, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    decoded.resize(length);
    // "untrusted comment: " holds the same words; the trusted one starts a line.
    const std::string prefix = "\ntrusted comment: ";
    // start lands just after the prefix and end at the following newline, so only the comment text
    // is replaced and its line break is kept.
    const auto start = decoded.find(prefix) + prefix.size();
    const auto end = decoded.find('\n', start);
    decoded.replace(start, end - start, comment);
    // The text is re-encoded so it parses like any signature, while the global signature over the
    // old comment no longer matches.
    return base64(decoded);
}

TEST_F(MinisignTest, ReadsThePublicKeyFileAsTheBuildHoldsIt) {
    const auto pubkey = school->pubkey();
    EXPECT_EQ(pubkey.size(), 152u);
    const auto parsed = parse_public_key(pubkey);
    ASSERT_TRUE(std::holds_alternative<MinisignPublicKey>(parsed));
    // The key id the tool prints in the comment, little-endian in the key line.
    const auto text = read_text(school->public_file);
    // 11 is the length of "public key ", and the 16 characters after it are the id in hex.
    const auto printed_id = text.substr(text.find("public key ") + 11, 16);
    const auto& id = std::get<MinisignPublicKey>(parsed).key_id;
    char hex[17];
    // The id bytes are printed from index 7 down to 0, so the first printed pair is the last
    // stored byte.
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X%02X%02X%02X%02X", id[7], id[6], id[5], id[4],
                  id[3], id[2], id[1], id[0]);
    EXPECT_EQ(printed_id, hex);

    // Empty text, invalid base64, a comment line alone, a key file whose first line lacks the
    // untrusted prefix, and one cut 10 characters short must each be refused.
    for (const std::string& bad :
         {std::string(""), std::string("not base64!"), base64("untrusted comment: x\n"),
          base64("comment: minisign public key\n" + text.substr(text.find('\n') + 1)),
          base64(text.substr(0, text.size() - 10) + "\n")}) {
        EXPECT_TRUE(std::holds_alternative<MinisignError>(parse_public_key(bad))) << bad;
    }
}

TEST_F(MinisignTest, AcceptsOnlyAWholeSignatureByTheSchoolKey) {
    const auto good = testing::sign(*school, package());
    const auto legacy = testing::sign(*school, package(), true);
    const auto other_key = testing::sign(*stranger, package());
    const auto flipped = key_dir->path() / "flipped.tar.gz";
    auto bytes = read_text(package());
    bytes[50'000] = static_cast<char>(bytes[50'000] ^ 0x01);
    testing::write_text(flipped, bytes);

    struct Case {
        const char* name;
        std::string signature;
        fs::path file;
        bool holds;
    };
    // Both the prehashed and the legacy form verify, and any change to the trusted comment, one
    // flipped package bit, a truncated signature, non-base64 text, empty text or a public key in
    // place of a signature must fail.
    const std::vector<Case> cases{
        {"good (prehashed)", good, package(), true},
        {"legacy form", legacy, package(), true},
        {"another key", other_key, package(), false},
        {"altered trusted comment", with_trusted_comment(good, "veltra 9.9.9"), package(), false},
        {"altered legacy trusted comment", with_trusted_comment(legacy, "x"), package(), false},
        {"flipped package byte", good, flipped, false},
        {"flipped byte, legacy form", legacy, flipped, false},
        {"truncated signature", good.substr(0, good.size() / 2), package(), false},
        {"signature cut before its global signature", good.substr(0, good.size() - 40), package(),
         false},
        {"not base64", "%%%", package(), false},
        {"empty", "", package(), false},
        {"a public key instead", school->pubkey(), package(), false},
    };
    for (const auto& c : cases) {
        // verdict is called a second time only so that a failure prints the reason.
        EXPECT_EQ(verdict(c.signature, c.file).empty(), c.holds)
            << c.name << ": " << verdict(c.signature, c.file);
    }
    // A signature by a different key is told apart from a bad signature by its message.
    EXPECT_EQ(verdict(other_key), "signature was made with another key");
    EXPECT_TRUE(std::get<MinisignSignature>(parse_signature(good)).prehashed);
    EXPECT_FALSE(std::get<MinisignSignature>(parse_signature(legacy)).prehashed);
}

TEST_F(MinisignTest, RefusesASignatureWhoseKeyIdWasSwappedToTheSchoolKey) {
    // A stranger's signature relabelled with the school key's id still fails on the signature.
    const auto other = testing::sign(*stranger, package());
    auto parsed = std::get<MinisignSignature>(parse_signature(other));
    // Copying the school key id into the parsed signature gets it past the key check, so
    // verification has to reject it on the signature bytes themselves.
    parsed.key_id = key().key_id;
    const auto error = verify_file(key(), parsed, package());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "signature does not match the file");
}

}  // namespace
}  // namespace veltra::host::capnhat
