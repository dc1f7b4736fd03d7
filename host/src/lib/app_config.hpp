#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltra::host {

struct WindowConfig {
    std::string label;
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    std::string content;  // page of the embedded UI assets the window opens
};

struct UpdateFeedConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;
    std::string install_mode;
};

// One directive of the content-security policy and its sources, in header order.
using CspDirective = std::pair<std::string, std::vector<std::string>>;

// Everything the host knows about itself is compiled in; nothing is read from disk.
struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string asset_scheme;  // the app's own origin is <asset_scheme>://<asset_host>
    std::string asset_host;
    WindowConfig window;
    std::vector<std::string> deep_link_schemes;
    std::optional<UpdateFeedConfig> update_feed;
    std::vector<CspDirective> content_security_policy;

    [[nodiscard]] std::string asset_origin() const { return asset_scheme + "://" + asset_host; }
};

// Builds the record from the build settings.
AppConfig build_app_config();

// An environment variable's value, or nullptr when it is unset.
using EnvLookup = std::function<const char*(const char*)>;

// The update-feed section: present when the build has an update-signing key. In development
// builds VELTRA_DEV_UPDATE_URL and VELTRA_DEV_UPDATE_PUBKEY, when set, replace the feed
// address and the key (the development server's feed); release builds ignore them.
std::optional<UpdateFeedConfig> update_feed_config(std::string endpoint, std::string pubkey,
                                                   bool dev_build, const EnvLookup& env);

// The policy as the value of a Content-Security-Policy header.
std::string content_security_policy_header(const std::vector<CspDirective>& policy);

}  // namespace veltra::host
