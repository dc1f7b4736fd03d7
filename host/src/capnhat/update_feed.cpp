/*
 * Checks update-feed addresses with libcurl's URL parser and turns a feed manifest's JSON text
 * into a FeedRelease for one target, or into an error string. parse_feed reads the version and
 * checks it with parse_semver, picks the target's entry under "platforms", and runs its package
 * url through check_feed_url before filling the result. The helpers return nullptr or nullopt for
 * a missing or wrongly typed member, so each gap in the manifest becomes its own error message
 * instead of a JSON exception.
 */
#include "update_feed.hpp"

#include <curl/curl.h>

#include <memory>

namespace veltra::host::capnhat {
namespace {

// Pairs a URL component with whether curl could produce it; a default UrlPart has empty text and
// ok false.
struct UrlPart {
    std::string text;
    bool ok = false;
};

UrlPart url_part(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK) return {};
    // The text is copied into the std::string before curl_free releases curl's buffer.
    UrlPart result{raw, true};
    curl_free(raw);
    return result;
}

bool is_loopback_host(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// A non-object and an absent key both give nullptr, so lookups can be chained without type checks.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// A present but non-string member, e.g. "version": 1, counts as absent.
std::optional<std::string> text_member(const nlohmann::json& object, const char* name) {
    const auto* value = member(object, name);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

}  // namespace

// https is accepted for any host; http only when allowed and the host is loopback; every other
// scheme fails, with the URL in the error text.
std::optional<std::string> check_feed_url(std::string_view url, bool allow_loopback_http) {
    // The unique_ptr frees the curl handle on every return; a null handle from curl_url is
    // reported as an invalid URL.
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    // curl needs a NUL-terminated string, which a string_view does not guarantee.
    const std::string text(url);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return "not a valid URL: " + text;
    }
    const auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
    const auto host = url_part(parsed.get(), CURLUPART_HOST);
    // Checked before the scheme, so a URL with no host reports that rather than a non-https
    // scheme.
    if (!host.ok || host.text.empty()) return "URL has no host: " + text;
    if (scheme.text == "https") return std::nullopt;
    if (scheme.text == "http" && allow_loopback_http && is_loopback_host(host.text)) {
        return std::nullopt;
    }
    return "URL is not https: " + text;
}

std::variant<FeedRelease, std::string> parse_feed(std::string_view text, std::string_view target,
                                                  bool allow_loopback_http) {
    // The non-throwing parse: invalid JSON yields a discarded value instead of an exception.
    auto raw = nlohmann::json::parse(text, nullptr, false);
    if (raw.is_discarded() || !raw.is_object()) return std::string("manifest is not a JSON object");
    const auto version = text_member(raw, "version");
    if (!version) return std::string("manifest has no version");
    const auto semver = parse_semver(*version);
    if (!semver) return "manifest version is not a semantic version: " + *version;
    const auto* platforms = member(raw, "platforms");
    const auto* platform = platforms ? member(*platforms, std::string(target).c_str()) : nullptr;
    if (platform == nullptr || !platform->is_object()) {
        return "manifest has no platform " + std::string(target);
    }
    auto url = text_member(*platform, "url");
    auto signature = text_member(*platform, "signature");
    if (!url || !signature) {
        return "platform " + std::string(target) + " lacks its url or signature";
    }
    // The package URL gets the same rule as the feed, with the error prefixed, e.g. "package URL
    // is not https: ...".
    if (auto error = check_feed_url(*url, allow_loopback_http)) return "package " + *error;
    const auto* force = member(raw, "force_update");
    // Designated initializers run in order, so raw is moved only after notes has been read from
    // it.
    return FeedRelease{
        .version = *version,
        .semver = *semver,
        .notes = text_member(raw, "notes"),
        .url = std::move(*url),
        .signature = std::move(*signature),
        .force_update = force != nullptr && force->is_boolean() && force->get<bool>(),
        .raw = std::move(raw)};
}

}  // namespace veltra::host::capnhat
