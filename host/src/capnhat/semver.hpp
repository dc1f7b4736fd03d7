#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::host::capnhat {

// A semantic version ("1.4.0", "2.0.0-rc.1+build.7"). Build metadata is kept out of comparisons,
// as the versioning rules say; pre-releases come before their release.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers, empty for a release

    friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
    friend bool operator==(const SemVer& a, const SemVer& b) {
        return (a <=> b) == std::strong_ordering::equal;
    }
};

// nullopt unless `text` is a whole semantic version: no leading "v", no leading zeros in
// numbers, no empty identifiers.
std::optional<SemVer> parse_semver(std::string_view text);

}  // namespace veltra::host::capnhat
