#include "room/media_token.hpp"

#include <gtest/gtest.h>

namespace veltra::server {
namespace {

TEST(MediaToken, Base64urlHasNoPaddingAndTheUrlAlphabet) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff", "-_8"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(base64url(bytes), text) << text;
}

// The expected signature was computed independently:
//   printf %s '<header>.<claims>' | openssl dgst -sha256 -hmac secret -binary | base64url
TEST(MediaToken, IsAnHs256JwtWithTheLiveKitClaims) {
    const MediaSettings settings{"ws://127.0.0.1:7880", "devkey", "secret"};
    const MediaGrant grant{"acc-an-nguyen", "Nguyễn Minh An", "ses-toan-4a-open", true, true};
    EXPECT_EQ(
        media_access_token(settings, grant, 1700000000),
        "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
        "eyJleHAiOjE3MDAwMDA2MDAsImlzcyI6ImRldmtleSIsIm5hbWUiOiJOZ3V54buFbiBNaW5oIEFuIiwibmJmIjox"
        "NzAwMDAwMDAwLCJzdWIiOiJhY2MtYW4tbmd1eWVuIiwidmlkZW8iOnsiY2FuUHVibGlzaCI6dHJ1ZSwiY2FuU3Vi"
        "c2NyaWJlIjp0cnVlLCJyb29tIjoic2VzLXRvYW4tNGEtb3BlbiIsInJvb21Kb2luIjp0cnVlfX0."
        "yDoNqQQJ67u6OPzQTQD-jRHeSaLlCdfV1Jmmh44-F6M");
    // Another secret gives another signature over the same claims.
    const auto other = media_access_token({"", "devkey", "other"}, grant, 1700000000);
    EXPECT_NE(other.substr(other.rfind('.')), "yDoNqQQJ67u6OPzQTQD-jRHeSaLlCdfV1Jmmh44-F6M");
}

}  // namespace
}  // namespace veltra::server
