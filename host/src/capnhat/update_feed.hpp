#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "semver.hpp"

namespace veltra::host::capnhat {

// The release a feed offers for this build's target.
struct FeedRelease {
    std::string version;  // as the feed writes it
    SemVer semver;
    std::optional<std::string> notes;
    std::string url;        // the package
    std::string signature;  // base64 of the package's minisign signature file
    bool force_update = false;
    nlohmann::json raw;  // the whole manifest
};

// Feed and package addresses must use https; development builds may also use http on the
// loopback interface (the development server). The error says what is wrong with `url`.
std::optional<std::string> check_feed_url(std::string_view url, bool allow_loopback_http);

// Reads a manifest: {version, notes?, pub_date?, platforms: {<target>: {url, signature}},
// force_update?}. A "force_update" that is not a boolean counts as false.
std::variant<FeedRelease, std::string> parse_feed(std::string_view text, std::string_view target,
                                                  bool allow_loopback_http);

}  // namespace veltra::host::capnhat
