#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <string>

#include "bridge.hpp"

namespace veltra::host::desktop {

// Events from the host to the page now loaded in the main web view. The page subscribes
// through the event commands; a new page starts with no subscriptions, and events nobody
// listens to are dropped.
class PageEvents {
  public:
    PageEvents();

    void attach(WebKitWebView* view) { view_ = view; }
    // The name of the page-side dispatcher that the bridge script installs.
    [[nodiscard]] const std::string& dispatcher() const { return dispatcher_; }

    void emit(const std::string& event, const nlohmann::json& payload);
    [[nodiscard]] bool has_listener(const std::string& event) const;
    void forget_listeners() { listeners_.clear(); }

    // listen, unlisten, emit and emit_to (to `window_label`).
    void add_commands(CommandTable& table, const std::string& window_label);

  private:
    std::string dispatcher_;
    std::map<std::int64_t, std::string> listeners_;  // listener id → event
    WebKitWebView* view_ = nullptr;
};

}  // namespace veltra::host::desktop
