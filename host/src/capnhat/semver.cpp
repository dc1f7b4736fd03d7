/*
 * Parses Semantic Versioning strings into SemVer values and orders them by precedence.
 * parse_semver first strips and checks the build metadata, then the pre-release identifiers, then
 * the three numeric core parts. Build metadata is checked but not kept, so it never affects
 * ordering. compare_identifier relies on parse_semver having refused leading zeros in numeric
 * identifiers.
 */
#include "semver.hpp"

#include <algorithm>
#include <charconv>

namespace veltra::host::capnhat {
namespace {

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric part: digits only, no leading zero unless it is "0", and it must fit.
std::optional<std::uint64_t> number(std::string_view text) {
    // Example: "0" and "42" pass, "01" is refused, and a value beyond 64 bits fails in from_chars.
    if (!all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Always returns at least one part: "" gives [""] and "a..b" gives ["a", "", "b"]. The empty parts
// are then refused by valid_identifiers.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

bool valid_identifiers(const std::vector<std::string_view>& identifiers, bool numeric_rule) {
    return std::all_of(identifiers.begin(), identifiers.end(), [numeric_rule](auto id) {
        if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return false;
        // Under numeric_rule, an all-digit identifier must also parse as a number, which refuses
        // "01". Build metadata is checked without the rule, so it may have leading zeros.
        return !numeric_rule || !all_digits(id) || number(id).has_value();
    });
}

// Numeric identifiers compare as numbers and sort before alphanumeric ones.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool a_numeric = all_digits(a);
    const bool b_numeric = all_digits(b);
    if (a_numeric && b_numeric) {
        // Numbers carry no leading zeros here, so the longer one is larger and equal lengths
        // compare as text: "9" sorts before "10", and "10" before "11".
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (a_numeric != b_numeric)
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; std::is_neq(c)) return c;
    if (auto c = a.minor <=> b.minor; std::is_neq(c)) return c;
    if (auto c = a.patch <=> b.patch; std::is_neq(c)) return c;
    // A release is newer than any of its pre-releases.
    if (a.prerelease.empty() != b.prerelease.empty()) {
        return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    const auto shared = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < shared; ++i) {
        if (auto c = compare_identifier(a.prerelease[i], b.prerelease[i]); std::is_neq(c)) return c;
    }
    // When all shared identifiers match, the shorter list sorts first: 1.0.0-alpha comes before
    // 1.0.0-alpha.1.
    return a.prerelease.size() <=> b.prerelease.size();
}

std::optional<SemVer> parse_semver(std::string_view text) {
    // '+' is handled first so that a '-' inside build metadata is not taken as the start of a
    // pre-release; "1.0.0+build-7" has no pre-release.
    const auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        if (!valid_identifiers(split(text.substr(plus + 1), '.'), false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    std::vector<std::string_view> prerelease;
    // The first '-' starts the pre-release, and later dashes belong to its identifiers:
    // "1.0.0-rc-1" has the single identifier "rc-1".
    const auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        prerelease = split(text.substr(dash + 1), '.');
        if (!valid_identifiers(prerelease, true)) return std::nullopt;
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    const auto major = number(core[0]);
    const auto minor = number(core[1]);
    const auto patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    return SemVer{*major, *minor, *patch, {prerelease.begin(), prerelease.end()}};
}

}  // namespace veltra::host::capnhat
