/*
 * Carries events from the host into the page of one web view and records which events the page has
 * subscribed to. The page adds and drops listeners through the event commands, which run on the
 * window thread and edit a map from listener id to event name. emit turns an event into a call of
 * a page-side dispatcher whose name is random per instance, and sends it only when a view is
 * attached and some listener wants that event.
 */
#include "page_events.hpp"

#include <algorithm>

#include "random_text.hpp"

namespace veltra::host::desktop {

// Eight random bytes give 16 hex characters after the prefix, so the dispatcher name differs for
// each instance.
PageEvents::PageEvents() : dispatcher_("__veltra_event_" + random_hex(8)) {}

bool PageEvents::has_listener(const std::string& event) const {
    // A linear scan, because several listener ids may subscribe to the same event name.
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [&](const auto& entry) { return entry.second == event; });
}

void PageEvents::emit(const std::string& event, const nlohmann::json& payload) {
    // Events are dropped silently before attach and when no listener wants them.
    if (view_ == nullptr || !has_listener(event)) return;
    // Each of dispatcher, event and payload goes through json_text before being spliced into one
    // call expression of the form window[dispatcher](event,payload).
    const std::string script = "window[" + json_text(dispatcher_) + "](" + json_text(event) + "," +
                               json_text(payload) + ")";
    // Fire and forget: no callback is given, so the script's result and any script error are
    // ignored.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void PageEvents::add_commands(CommandTable& table, const std::string& window_label) {
    // Every event command runs on the window thread and answers JSON null, whatever `act` did.
    auto command = [this](auto act) {
        return Command{Affinity::window_thread, [this, act](const CommandRequest& request) {
                           act(*this, request);
                           return CommandResult(nlohmann::json(nullptr));
                       }};
    };
    table.add("plugin:event|listen", command([](PageEvents& events, const CommandRequest& r) {
                  // Listening again with an id already in use replaces that id's event.
                  events.listeners_[r.integer("id")] = r.string("event");
              }));
    table.add("plugin:event|unlisten", command([](PageEvents& events, const CommandRequest& r) {
                  // Unlistening an unknown id changes nothing and still answers null.
                  events.listeners_.erase(r.integer("id"));
              }));
    table.add("plugin:event|emit", command([](PageEvents& events, const CommandRequest& r) {
                  events.emit(r.string("event"), r.value("payload"));
              }));
    table.add("plugin:event|emit_to",
              command([window_label](PageEvents& events, const CommandRequest& r) {
                  // A target other than this window's label emits nothing but still answers null.
                  if (r.string("target") == window_label) {
                      events.emit(r.string("event"), r.value("payload"));
                  }
              }));
}

}  // namespace veltra::host::desktop
