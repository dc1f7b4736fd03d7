/*
 * Tests the host's pure input rules: how a raw computer name becomes a device label, which links
 * may be opened, which secret names and value sizes are allowed, and which privacy and share words
 * are known. Each rule is a free function checked against a table of inputs and expected results.
 */
#include "command_rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltra::host {
namespace {

// With a multi-byte piece the byte length is times multiplied by the piece's byte count, which the
// length-limit cases rely on.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

struct LabelCase {
    std::string raw;
    std::string label;
};

TEST(DeviceLabel, FollowsTheNamingRules) {
    // Names such as desktop-/DESKTOP-, LAPTOP- or win- followed by ASCII letters and digits,
    // trimmed, get the Windows wording with the name in brackets, while a bare prefix, an
    // underscore or a non-ASCII letter leave the name as is. Every .local suffix is stripped,
    // labels are cut to 60 code points, not bytes, control characters are dropped without a gap,
    // and an empty result falls back to the generic label. Invalid UTF-8 becomes U+FFFD. Example:
    // 59 x, three spaces and tail are cut to 59 x plus one space, and that trailing space is then
    // trimmed.
    const LabelCase cases[] = {
        {"desktop-ab12cd", "Máy tính Windows (desktop-ab12cd)"},
        {"DESKTOP-7QK2M1", "Máy tính Windows (DESKTOP-7QK2M1)"},
        {"  LAPTOP-9X  ", "Máy tính Windows (LAPTOP-9X)"},
        {"win-A1", "Máy tính Windows (win-A1)"},
        {"DESKTOP-", "DESKTOP-"},
        {"DESKTOP-AB_12", "DESKTOP-AB_12"},
        {"DESKTOP-ÁB", "DESKTOP-ÁB"},
        {"Lan-MacBook.local", "Lan-MacBook"},
        {"may-lan.local.local", "may-lan"},
        {repeat("a", 100), repeat("a", 60)},
        {repeat("ố", 70), repeat("ố", 60)},
        {"", "Máy tính"},
        {" \t\n", "Máy tính"},
        {"\x01\x02", "Máy tính"},
        {"Phòng\x07 máy 3", "Phòng máy 3"},
        {repeat("x", 59) + "   tail", repeat("x", 59)},
        {"bad\xff", "bad\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(device_label(c.raw), c.label) << "raw: " << c.raw;
}

TEST(DeviceLabel, RawNamePrefersANonBlankComputerNameVariable) {
    // The variable is trimmed of surrounding whitespace, and a blank or null variable falls back
    // to the host name.
    EXPECT_EQ(raw_computer_name("  PHONG-MAY-1 ", "host"), "PHONG-MAY-1");
    EXPECT_EQ(raw_computer_name("   ", "host"), "host");
    EXPECT_EQ(raw_computer_name(nullptr, "host"), "host");
}

TEST(OpenableLink, AcceptsOnlyPlainWebLinks) {
    const std::pair<std::string, bool> cases[] = {
        {"https://truong.edu.vn/lop?x=1#a", true},
        {"http://127.0.0.1:58081/edu", true},
        {"https://", true},
        {"HTTPS://truong.edu.vn", false},
        {"Http://truong.edu.vn", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://truong.edu.vn", false},
        {"", false},
        {" https://truong.edu.vn", false},
        {"https://truong.edu.vn/a b", false},
        {"https://truong.edu.vn/a\tb", false},
        {"https://truong.edu.vn/a\nb", false},
        {"https://truong.edu.vn/a\rb", false},
        {"https://truong.edu.vn/a\x7f", false},
        {"https://truong.edu.vn/a\xC2\xA0z", false},      // no-break space
        {"https://truong.edu.vn/a\xE2\x80\xA8z", false},  // line separator
        {"https://truong.edu.vn/ổ", true},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(is_openable_link(url), ok) << url;
}

TEST(Secrets, NamesAreExactAndValuesAreOneTo512Bytes) {
    EXPECT_TRUE(is_secret_name("session-token"));
    EXPECT_TRUE(is_secret_name("device-key"));
    EXPECT_TRUE(is_secret_name("link-scope"));
    // Only the three names above pass: no case folding, no trailing space and no extra suffix.
    for (const char* bad : {"token", "Session-Token", "session-token ", "", "link-scope.x"}) {
        EXPECT_FALSE(is_secret_name(bad)) << bad;
    }
    // An empty value fails, and the upper bound counts bytes, so how many characters fit depends
    // on their encoding.
    EXPECT_FALSE(is_secret_value(""));
    EXPECT_TRUE(is_secret_value("x"));
    EXPECT_TRUE(is_secret_value(repeat("a", 512)));
    EXPECT_FALSE(is_secret_value(repeat("a", 513)));
    EXPECT_TRUE(is_secret_value(repeat("ố", 170)));   // 510 bytes
    EXPECT_FALSE(is_secret_value(repeat("ố", 171)));  // 513 bytes
}

TEST(PrivacyAndShare, OnlyTheKnownWordsAreAccepted) {
    EXPECT_EQ(privacy_page_of("mic"), PrivacyPage::microphone);
    // both opens the microphone page, and words match case-sensitively, so MIC is unknown.
    EXPECT_EQ(privacy_page_of("both"), PrivacyPage::microphone);
    EXPECT_EQ(privacy_page_of("cam"), PrivacyPage::camera);
    EXPECT_EQ(privacy_page_of("speaker"), std::nullopt);
    EXPECT_EQ(privacy_page_of("MIC"), std::nullopt);
    EXPECT_TRUE(is_share_surface("screen"));
    EXPECT_TRUE(is_share_surface("window"));
    EXPECT_FALSE(is_share_surface("tab"));
}

}  // namespace
}  // namespace veltra::host
