/*
 * Assembles the compiled-in AppConfig record: the main window, the deep-link scheme, an optional
 * update feed and a content-security policy. Each policy source list is a fixed set of sources
 * followed by the space-separated origin lists from the build settings. update_feed_config takes
 * its environment lookup as a parameter, and build_app_config passes std::getenv.
 * content_security_policy_header turns the directive list into header text, keeping the directive
 * order.
 */
#include "app_config.hpp"

#include <cstdlib>
#include <sstream>

#include "build_settings.hpp"

namespace veltra::host {
namespace {

// Build settings hold origin lists separated by spaces.
std::vector<std::string> origins(const char* list) {
    std::vector<std::string> out;
    std::istringstream in(list);
    for (std::string origin; in >> origin;) out.push_back(origin);
    return out;
}

// Appends every origin of each list, in the order given, after the fixed head sources; duplicates
// are kept.
std::vector<std::string> joined(std::vector<std::string> head,
                                std::initializer_list<const char*> lists) {
    for (const char* list : lists) {
        for (auto& origin : origins(list)) head.push_back(std::move(origin));
    }
    return head;
}

std::vector<CspDirective> policy() {
    namespace bs = build_settings;
    const std::string bridge_origin = "ipc://localhost";
    // frame-src passes the literal "https:" through origins as a one-word list, so it lands after
    // the video frame origins.
    return {
        {"default-src", {"'self'"}},
        {"script-src", joined({"'self'", "'wasm-unsafe-eval'"},
                              {bs::csp_video_player_origins, bs::csp_analytics_script_origins})},
        {"frame-src", joined({}, {bs::csp_video_frame_origins, "https:"})},
        {"connect-src",
         joined({"'self'", "ipc:", bridge_origin},
                {bs::csp_dev_api_origins, bs::csp_api_origins, bs::csp_dev_media_origins,
                 bs::csp_media_origins, bs::csp_analytics_origins, bs::csp_storage_origins})},
        {"img-src", joined({"'self'", "data:", "blob:"},
                           {bs::csp_dev_api_origins, bs::csp_api_origins, bs::csp_analytics_origins,
                            bs::csp_storage_origins})},
        {"media-src", {"'self'", "blob:", "mediastream:", "https:"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"font-src", {"'self'", "data:"}},
    };
}

}  // namespace

std::optional<UpdateFeedConfig> update_feed_config(std::string endpoint, std::string pubkey,
                                                   bool dev_build, const EnvLookup& env) {
    if (dev_build) {
        // Each pair points at a parameter, so a set, non-empty variable overwrites that value in
        // place, and an unset or empty one leaves the compiled value.
        for (auto [name, setting] : {std::pair{"VELTRA_DEV_UPDATE_URL", &endpoint},
                                     std::pair{"VELTRA_DEV_UPDATE_PUBKEY", &pubkey}}) {
            const char* value = env(name);
            if (value != nullptr && *value != '\0') *setting = value;
        }
    }
    // Without a key there is no feed, even if an address is set; a key with no address gives a
    // feed with an empty endpoint list.
    if (pubkey.empty()) return std::nullopt;
    std::vector<std::string> endpoints;
    if (!endpoint.empty()) endpoints.push_back(std::move(endpoint));
    return UpdateFeedConfig{std::move(endpoints), std::move(pubkey), "passive"};
}

AppConfig build_app_config() {
    return AppConfig{
        .product_name = build_settings::product_name,
        .version = build_settings::version,
        .identifier = build_settings::app_identifier,
        .asset_scheme = "veltra-app",
        .asset_host = "localhost",
        .window = {.label = "main",
                   .title = build_settings::product_name,
                   .width = 1280,
                   .height = 800,
                   .min_width = 1024,
                   .min_height = 700,
                   .content = "index.html"},
        .deep_link_schemes = {"veltra"},
        .update_feed = update_feed_config(build_settings::update_endpoint,
                                          build_settings::update_pubkey, build_settings::dev_build,
                                          [](const char* name) { return std::getenv(name); }),
        .content_security_policy = policy(),
    };
}

std::string content_security_policy_header(const std::vector<CspDirective>& policy) {
    std::string header;
    for (const auto& [directive, sources] : policy) {
        // Directives are joined by "; " and each source is preceded by a space, e.g. default-src
        // 'self' and font-src 'self' data: give "default-src 'self'; font-src 'self' data:"; a
        // directive with no sources is written as its name alone.
        if (!header.empty()) header += "; ";
        header += directive;
        for (const auto& source : sources) header += " " + source;
    }
    return header;
}

}  // namespace veltra::host
