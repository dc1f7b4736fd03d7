#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "app_config.hpp"
#include "bridge.hpp"

namespace veltra::host::desktop {

// Who may use the command bridge: pages of these origins, in the window's top frame (only it
// knows the per-run key, which the host injects there alone).
struct BridgeAccess {
    std::string key;
    std::vector<std::string> origins;
    WebKitWebView* view = nullptr;
};

// Serves the embedded UI on the app's own origin with the content-security policy.
void register_asset_scheme(WebKitWebContext* context, const AppConfig& config);

// Answers bridge calls POSTed to ipc://localhost/<command>. `commands` and `access` must
// outlive the web context.
void register_ipc_scheme(WebKitWebContext* context, const CommandTable& commands,
                         const BridgeAccess& access);

}  // namespace veltra::host::desktop
