/*
 * Tests semantic-version parsing and ordering. Numeric fields compare as numbers, not as text, and
 * a pre-release sorts below its release. Build metadata after '+' does not take part in
 * comparison. Text with missing or extra fields, leading zeros, bad characters, surrounding spaces
 * or a field beyond 64 bits is refused.
 */
#include "semver.hpp"

#include <gtest/gtest.h>

namespace veltra::host::capnhat {
namespace {

// Records a failure when text does not parse, then goes on with a default SemVer so the comparison
// still runs.
SemVer v(const char* text) {
    auto parsed = parse_semver(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(SemVer{});
}

TEST(SemVer, ComparesAsVersionsNotAsText) {
    // Each row: older, newer.
    const std::vector<std::pair<const char*, const char*>> ordered{
        {"1.9.0", "1.10.0"},
        {"1.0.9", "1.0.10"},
        {"0.99.99", "1.0.0"},
        {"2.0.0-rc.1", "2.0.0"},
        {"1.0.0-alpha", "1.0.0-alpha.1"},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
        {"1.0.0-alpha.beta", "1.0.0-beta"},
        {"1.0.0-beta.2", "1.0.0-beta.11"},
        {"1.0.0-rc.1", "1.0.0"},
        {"1.0.0", "18446744073709551615.0.0"},
    };
    for (const auto& [older, newer] : ordered) {
        EXPECT_LT(v(older), v(newer)) << older << " < " << newer;
        EXPECT_GT(v(newer), v(older)) << newer << " > " << older;
    }
    EXPECT_EQ(v("1.2.3+build.7"), v("1.2.3"));
    EXPECT_EQ(v("1.2.3-rc.1+a"), v("1.2.3-rc.1+b"));
}

TEST(SemVer, RefusesWhatIsNotASemanticVersion) {
    // "1.2.3-01" is refused because of its leading zero, yet "1.2.3-0" and "+001" below are
    // accepted: only numeric pre-release fields are checked for leading zeros.
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03",
                             "1.2.3-", "1.2.3-rc..1", "1.2.3-01", "1.2.3+", "1.2.3-rc_1", " 1.2.3",
                             "1.2.3 ", "1.-2.3", "18446744073709551616.0.0", "1.2.x"}) {
        EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
    }
    for (const char* text : {"0.0.0", "1.2.3-0", "1.2.3-x-y.0a", "1.2.3+001", "1.0.0-rc.1+sha.5"}) {
        EXPECT_TRUE(parse_semver(text)) << text;
    }
}

}  // namespace
}  // namespace veltra::host::capnhat
