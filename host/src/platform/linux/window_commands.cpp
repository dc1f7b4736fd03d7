/*
 * Registers the window and web view commands the page may call. Every command goes through one
 * wrapper that runs on the window thread, asks the supplied function for the current window and
 * answers an error once that function returns null. The queries read title, state flags, focus,
 * visibility, scale and sizes from GTK. The web view queries reuse the window's answers, and only
 * set_title and destroy change anything.
 */
#include "window_commands.hpp"

#include <string>

namespace veltra::host::desktop {
namespace {

constexpr const char* window_gone = "cửa sổ đã đóng";

// Sizes are reported in physical pixels, as the page's devicePixelRatio expects.
nlohmann::json physical_size(GtkWindow* window, int width, int height) {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    // Example: a 800×600 logical size at scale factor 2 is reported as 1600×1200.
    return {{"width", width * scale}, {"height", height * scale}};
}

nlohmann::json content_size(GtkWindow* window) {
    GtkAllocation area;
    // The allocation of the window's single child, so the size excludes what the window draws
    // around its content.
    gtk_widget_get_allocation(gtk_bin_get_child(GTK_BIN(window)), &area);
    return physical_size(window, area.width, area.height);
}

nlohmann::json outer_size(GtkWindow* window) {
    int width = 0;
    int height = 0;
    // gtk_window_get_size gives the window's own size in logical pixels, which physical_size then
    // scales.
    gtk_window_get_size(window, &width, &height);
    return physical_size(window, width, height);
}

auto state_is(GdkWindowState flag) {
    return [flag](GtkWindow* window) {
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
        // A window without a GdkWindow answers false for every state instead of being queried.
        return surface != nullptr && (gdk_window_get_state(surface) & flag) != 0;
    };
}

nlohmann::json scale_factor(GtkWindow* window) {
    return gtk_widget_get_scale_factor(GTK_WIDGET(window));
}

}  // namespace

void add_window_commands(CommandTable& table, const std::function<GtkWindow*()>& window) {
    // A command that needs the window; `act` answers from it.
    auto with_window = [window](auto act) {
        return Command{Affinity::window_thread, [window, act](const CommandRequest& request) {
                           GtkWindow* current = window();
                           // Returns the fixed closed-window error and never calls `act`.
                           if (current == nullptr) return CommandResult(CommandError{window_gone});
                           // `act` may return a bool, a string or JSON, and each is wrapped into
                           // the JSON answer.
                           return CommandResult(nlohmann::json(act(current, request)));
                       }};
    };
    // `read` sees only the window, and the request's arguments are ignored.
    auto query = [with_window](auto read) {
        return with_window([read](GtkWindow* w, const CommandRequest&) { return read(w); });
    };

    table.add("plugin:window|title",
              query([](GtkWindow* w) { return std::string(gtk_window_get_title(w)); }));
    table.add("plugin:window|is_minimized", query(state_is(GDK_WINDOW_STATE_ICONIFIED)));
    table.add("plugin:window|is_maximized", query(state_is(GDK_WINDOW_STATE_MAXIMIZED)));
    table.add("plugin:window|is_fullscreen", query(state_is(GDK_WINDOW_STATE_FULLSCREEN)));
    table.add("plugin:window|is_focused",
              query([](GtkWindow* w) { return gtk_window_is_active(w) != FALSE; }));
    table.add("plugin:window|is_visible",
              query([](GtkWindow* w) { return gtk_widget_is_visible(GTK_WIDGET(w)) != FALSE; }));
    table.add("plugin:window|scale_factor", query(scale_factor));
    table.add("plugin:window|inner_size", query(content_size));
    table.add("plugin:window|outer_size", query(outer_size));
    // The web view fills the window.
    table.add("plugin:webview|webview_position", query([](GtkWindow*) {
                  return nlohmann::json{{"x", 0}, {"y", 0}};
              }));
    // Answers exactly as inner_size does, since the web view occupies the content area.
    table.add("plugin:webview|webview_size", query(content_size));
    table.add("plugin:webview|webview_scale_factor", query(scale_factor));

    table.add("plugin:window|set_title",
              with_window([](GtkWindow* w, const CommandRequest& request) {
                  gtk_window_set_title(w, request.string("title").c_str());
                  return nlohmann::json(nullptr);
              }));
    table.add("plugin:window|destroy", with_window([](GtkWindow* w, const CommandRequest&) {
                  // Later, so that this call's answer still reaches the page.
                  g_idle_add_once([](gpointer data) { gtk_widget_destroy(GTK_WIDGET(data)); }, w);
                  return nlohmann::json(nullptr);
              }));
}

}  // namespace veltra::host::desktop
