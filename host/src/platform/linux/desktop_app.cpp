/*
 * Runs the Linux desktop app on GTK and WebKitGTK: it claims the single instance, opens one window
 * holding a web view of the embedded UI, and wires that view to the host. DesktopApp owns the
 * long-lived services: secrets, launcher, stable storage, the operation mirror, the focus lock and
 * updates. It builds its command table and bridge access when GApplication delivers the launch's
 * command line. Signal handlers on the view and window reload a failed renderer within a limit,
 * grant media permissions to app pages, reset page listeners on each navigation and pass close
 * requests to the page. Later launches reach the running window through receive().
 */
#include "desktop_app.hpp"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "app_commands.hpp"
#include "app_schemes.hpp"
#include "build_settings.hpp"
#include "desktop_integration.hpp"
#include "desktop_updates.hpp"
#include "focus_plugin.hpp"
#include "gobject_ptr.hpp"
#include "libsecret_store.hpp"
#include "op_mirror.hpp"
#include "page_events.hpp"
#include "posix_stable_storage.hpp"
#include "random_text.hpp"
#include "renderer_end.hpp"
#include "single_instance.hpp"
#include "startup_rules.hpp"
#include "window_commands.hpp"
#include "xdg_launcher.hpp"

namespace veltra::host::desktop {
namespace {

constexpr const char* deep_link_event = "deep-link://new-url";
constexpr const char* start_failure_text = "Không khởi động được cửa sổ ứng dụng";
constexpr const char* close_requested_event = "window://close-requested";

// Reduces a URI to its origin string as WebKit formats it; an unparsable URI gives the empty
// string.
std::string origin_of(const std::string& uri) {
    auto* raw = webkit_security_origin_new_for_uri(uri.c_str());
    if (raw == nullptr) return "";
    GCharPtr text(webkit_security_origin_to_string(raw));
    webkit_security_origin_unref(raw);
    return text ? text.get() : "";
}

// The window, its web view and everything the host keeps for the life of the process.
class DesktopApp {
  public:
    // Member order matters: config_ and stable_storage_ are declared before the services that take
    // them, so they exist when those are constructed. The restart callback records the new
    // executable, then quits the application, after which run_app execs it.
    explicit DesktopApp(AppConfig config)
        : config_(std::move(config)),
          secrets_(config_.identifier),
          op_mirror_(
              std::filesystem::path(g_get_user_data_dir()) / config_.identifier / "board-queue",
              stable_storage_),
          focus_([this] { return window_; },
                 std::filesystem::path(g_get_user_data_dir()) / config_.identifier, stable_storage_,
                 [this](const nlohmann::json& payload) {
                     // Focus-lock changes become page events.
                     events_.emit(focus_lock::changed_event, payload);
                 }),
          services_{secrets_,
                    launcher_,
                    {"linux", raw_computer_name(std::getenv("COMPUTERNAME"), host_name())}},
          updates_(config_, std::filesystem::path(g_get_user_data_dir()) / config_.identifier,
                   stable_storage_,
                   {[this](const nlohmann::json& payload) { return deliver_update_event(payload); },
                    [this](std::filesystem::path executable) {
                        restart_into_ = std::move(executable);
                        g_application_quit(G_APPLICATION(app_));
                    }}) {}

    int run(int argc, char** argv);
    // The new version to start once the app has ended, after an update.
    [[nodiscard]] const std::optional<std::filesystem::path>& restart_into() const {
        return restart_into_;
    }

    // The arguments of a later launch, handed over through the single-instance claim.
    void receive(const std::vector<std::string>& args);

  private:
    static int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer self);
    void open_window(std::vector<std::string> launch_links);
    void hand_over(const std::vector<std::string>& links);
    void add_host_commands();
    void install_startup_hook();
    void reload_after_renderer_failure(bool hung);
    [[nodiscard]] bool is_app_origin(const std::string& uri) const;
    [[nodiscard]] std::string start_url() const;
    [[nodiscard]] std::string bridge_script() const;
    std::optional<std::string> deliver_update_event(const nlohmann::json& payload);

    AppConfig config_;
    LibsecretStore secrets_;
    XdgLauncher launcher_;
    PosixStableStorage stable_storage_;
    OpMirror op_mirror_;
    focus_lock::desktop::FocusPlugin focus_;
    AppServices services_;
    DesktopUpdates updates_;
    std::optional<std::filesystem::path> restart_into_;
    CommandTable commands_;
    BridgeAccess access_;
    // Links of the most recent launch that brought any. It stays nullopt until one does, and
    // get_current reports that as null.
    std::optional<std::vector<std::string>> current_links_;
    PageEvents events_;
    CrashReloadHistory crash_reloads_;
    GtkApplication* app_ = nullptr;
    // Non-owning. The window's destroy handler resets window_ and view_ to null, so code that may
    // run later tests them.
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
};

// Screen capture also arrives as a user-media request; it is not granted here.
bool is_camera_or_microphone(WebKitPermissionRequest* request) {
    // Display-capture requests are excluded first, so only a real audio or video device request
    // counts.
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return false;
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    return !webkit_user_media_permission_is_for_display_device(media) &&
           (webkit_user_media_permission_is_for_audio_device(media) ||
            webkit_user_media_permission_is_for_video_device(media));
}

// In development builds VELTRA_DEV_URL replaces the embedded UI (a Vite server, a test page).
std::optional<std::string> dev_url() {
    // Release builds ignore the variable; an empty value counts as unset.
    if (!build_settings::dev_build) return std::nullopt;
    const char* url = std::getenv("VELTRA_DEV_URL");
    if (url == nullptr || *url == '\0') return std::nullopt;
    return std::string(url);
}

std::string DesktopApp::start_url() const {
    if (auto url = dev_url()) return *url;
    // Otherwise the configured start page on the app's own asset origin.
    return config_.asset_origin() + "/" + config_.window.content;
}

std::string DesktopApp::bridge_script() const {
    // The client script is embedded in the GResources. Its placeholder is replaced by JSON holding
    // this run's key, the allowed origins and the events' dispatcher.
    GBytes* source = g_resources_lookup_data("/veltra/host/bridge_client.js",
                                             G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    std::string script(static_cast<const char*>(g_bytes_get_data(source, nullptr)),
                       g_bytes_get_size(source));
    g_bytes_unref(source);
    const nlohmann::json bridge_config{
        {"key", access_.key}, {"origins", access_.origins}, {"dispatch", events_.dispatcher()}};
    const std::string placeholder = "/*VELTRA_BRIDGE_CONFIG*/ null";
    script.replace(script.find(placeholder), placeholder.size(), json_text(bridge_config));
    return script;
}

std::optional<std::string> DesktopApp::deliver_update_event(const nlohmann::json& payload) {
    // The returned text tells the updater that the event was not delivered because the window is
    // gone.
    if (view_ == nullptr) return "the window is closed";
    events_.emit(capnhat::update_event, payload);
    return std::nullopt;
}

bool DesktopApp::is_app_origin(const std::string& uri) const {
    const auto origin = origin_of(uri);
    return std::find(access_.origins.begin(), access_.origins.end(), origin) !=
           access_.origins.end();
}

int DesktopApp::run(int argc, char** argv) {
    // The single-instance claim is the host's own (see SingleInstance), with or without a bus.
    app_ = gtk_application_new(config_.identifier.c_str(),
                               static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                              G_APPLICATION_NON_UNIQUE));
    // `this` is passed as signal data, so the DesktopApp must outlive run; it lives in run_app's
    // frame.
    g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line), this);
    const int status = g_application_run(G_APPLICATION(app_), argc, argv);
    g_object_unref(app_);
    return status;
}

int DesktopApp::on_command_line(GApplication*, GApplicationCommandLine* line, gpointer self) {
    auto* app = static_cast<DesktopApp*>(self);
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(line, &argc);
    // Skips the program name; an empty argv gives no arguments.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    g_strfreev(argv);
    // Only this process's own launch arrives here; later launches come through receive().
    app->open_window(deep_link_urls(args, app->config_.deep_link_schemes));
    return EXIT_SUCCESS;
}

void DesktopApp::receive(const std::vector<std::string>& args) {
    auto links = deep_link_urls(args, config_.deep_link_schemes);
    // Arguments handed over before the window exists only replace the stored links, and an empty
    // list keeps the earlier ones. open_window keeps them unless its own launch brought links.
    if (window_ == nullptr) {
        // Still starting: the links become the launch's own.
        if (!links.empty()) current_links_ = std::move(links);
        return;
    }
    hand_over(links);
}

// A later launch handed over its command line: offer its links to the page and bring the
// window to the front.
void DesktopApp::hand_over(const std::vector<std::string>& links) {
    if (!links.empty()) {
        // Stored so that a page loading later can still fetch them with get_current, and emitted
        // for a page already listening.
        current_links_ = links;
        events_.emit(deep_link_event, links);
    }
    gtk_window_deiconify(window_);
    // On X11 the server's time is used as the event time, so the window manager lets the window
    // come to the front. Elsewhere GDK_CURRENT_TIME is used.
    guint32 timestamp = GDK_CURRENT_TIME;
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
    if (surface != nullptr && GDK_IS_X11_WINDOW(surface)) {
        timestamp = gdk_x11_get_server_time(surface);
    }
    gtk_window_present_with_time(window_, timestamp);
}

WebKitWebContext* create_web_context(const std::string& identifier) {
    // Web data goes under the user data folder and the cache under the user cache folder, each
    // keyed by the app identifier.
    GCharPtr data_dir(
        g_build_filename(g_get_user_data_dir(), identifier.c_str(), "webview", nullptr));
    GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr));
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
    // The local reference to the data manager is dropped on return; the context is returned
    // holding its creation reference.
    return webkit_web_context_new_with_website_data_manager(data.get());
}

void configure_settings(WebKitWebView* view) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // Media streams and WebRTC are enabled for camera, microphone and calls. Each use is still
    // decided by the permission-request handler.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webrtc(settings, TRUE);
    // Scripts cannot open windows without a user action.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (build_settings::dev_build) {
        webkit_settings_set_enable_developer_extras(settings, TRUE);
        // Test runs have no camera or microphone; WebKit can stand in with generated ones.
        if (std::getenv("VELTRA_DEV_MOCK_CAPTURE") != nullptr) {
            webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
        }
    }
}

void DesktopApp::open_window(std::vector<std::string> launch_links) {
    if (!launch_links.empty()) current_links_ = std::move(launch_links);

    // A fresh key each time the window opens.
    access_.key = random_hex(32);
    access_.origins = {config_.asset_origin()};
    // In development builds the dev server's origin is allowed alongside the asset origin.
    if (auto url = dev_url()) access_.origins.push_back(origin_of(*url));

    // The table is filled before any page can call it, since the page load starts only at the end
    // of this method.
    add_app_commands(commands_, services_);
    add_op_mirror_commands(commands_, op_mirror_);
    focus_.add_commands(commands_);
    updates_.add_commands(commands_);
    add_host_commands();
    events_.add_commands(commands_, config_.window.label);
    add_window_commands(commands_, [this] { return window_; });

    WebKitWebContext* context = create_web_context(config_.identifier);
    register_asset_scheme(context, config_);
    register_ipc_scheme(context, commands_, access_);

    // The bridge script goes into the top frame only, at document start. It is in place before the
    // page's own scripts run, and subframes never receive the key.
    auto* content = webkit_user_content_manager_new();
    const std::string script = bridge_script();
    webkit_user_content_manager_add_script(
        content,
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "user-content-manager", content, nullptr));
    // The view now holds the content manager and the context, so the local references are
    // released.
    g_object_unref(content);
    g_object_unref(context);
    // Set after the ipc scheme is registered; the scheme reads it through its stored pointer on
    // each call.
    access_.view = view_;
    events_.attach(view_);
    configure_settings(view_);

    window_ = GTK_WINDOW(gtk_application_window_new(app_));
    gtk_widget_set_name(GTK_WIDGET(window_), config_.window.label.c_str());
    gtk_window_set_title(window_, config_.window.title.c_str());
    gtk_window_set_default_size(window_, config_.window.width, config_.window.height);
    GdkGeometry minimum{};
    minimum.min_width = config_.window.min_width;
    minimum.min_height = config_.window.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &minimum, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // After destroy, the handlers and deliver_update_event see a null window_ and view_.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* app = static_cast<DesktopApp*>(self);
                         app->window_ = nullptr;
                         app->view_ = nullptr;
                     }),
                     this);

    // Hooks are connected before the first load, so its load and permission events are caught.
    install_startup_hook();
    webkit_web_view_load_uri(view_, start_url().c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
}

// ---- the start-up hook ----

void DesktopApp::reload_after_renderer_failure(bool hung) {
    // Only allowed attempts are recorded: a fourth failure within 60 seconds gives up.
    if (!crash_reloads_.allow_reload(CrashReloadHistory::Clock::now())) {
        // No page will come back to unlock the window; a locked one would keep the student
        // in front of a dead page with no way out.
        focus_.release_for_dead_page();
        return;
    }
    // A hung renderer is ended first so that the reload starts a fresh process; a terminated one
    // needs only the reload.
    if (hung) webkit_web_view_terminate_web_process(view_);
    webkit_web_view_reload(view_);
}

void DesktopApp::install_startup_hook() {
    g_signal_connect(
        view_, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
            auto* app = static_cast<DesktopApp*>(self);
            // Listeners of the dead page are forgotten first, since its scripts are gone.
            app->events_.forget_listeners();
            if (reloads_after(renderer_end_of(reason))) {
                app->reload_after_renderer_failure(false);
            } else {
                app->focus_.release_for_dead_page();  // no page comes back to unlock
            }
        }),
        this);
    g_signal_connect(view_, "notify::is-web-process-responsive",
                     G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer self) {
                         // The notify fires on each change of the flag; only a change to
                         // unresponsive triggers a reload.
                         if (!webkit_web_view_get_is_web_process_responsive(view)) {
                             static_cast<DesktopApp*>(self)->reload_after_renderer_failure(true);
                         }
                     }),
                     this);
    // Microphone, camera and the device names of the picker are granted without a prompt to
    // the app's own pages only; every other request keeps WebKit's default (refused). WebKit
    // names only the page, not the asking frame: frames of other origins are kept out by the
    // permissions policy sent with the app's pages.
    g_signal_connect(view_, "permission-request",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitPermissionRequest* request,
                                    gpointer self) -> gboolean {
                         const char* uri = webkit_web_view_get_uri(view);
                         const bool granted_kind =
                             is_camera_or_microphone(request) ||
                             WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
                         // Both the request kind and the page's current origin must match.
                         // Returning FALSE leaves the request to WebKit's default handling.
                         if (!granted_kind || uri == nullptr ||
                             !static_cast<DesktopApp*>(self)->is_app_origin(uri)) {
                             return FALSE;
                         }
                         webkit_permission_request_allow(request);
                         return TRUE;
                     }),
                     this);
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         // At commit the old document is gone, so its listeners are dropped and
                         // the new page registers its own.
                         if (event == WEBKIT_LOAD_COMMITTED) {
                             static_cast<DesktopApp*>(self)->events_.forget_listeners();
                         }
                     }),
                     this);
    // A locked window is not closed. Otherwise, while the page listens for close requests it
    // decides; a dead page cannot, so then the window closes as usual.
    g_signal_connect(window_, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         auto* app = static_cast<DesktopApp*>(self);
                         // Returning TRUE stops GTK from closing the window.
                         if (app->focus_.locked()) return TRUE;
                         if (!app->events_.has_listener(close_requested_event) ||
                             !webkit_web_view_get_is_web_process_responsive(app->view_)) {
                             return FALSE;
                         }
                         // The window stays open; the page is told and acts on its own.
                         app->events_.emit(close_requested_event, nullptr);
                         return TRUE;
                     }),
                     this);
    // Registers the deep-link schemes with the desktop each time the window opens.
    register_deep_link_schemes(config_.identifier, config_.product_name, config_.deep_link_schemes);
}

// ---- commands of the host itself: deep links and the app's identity ----

void DesktopApp::add_host_commands() {
    // Wraps a handler that takes the app into a window-thread Command, so it reads app state on
    // the thread that changes it.
    auto on_window_thread = [this](auto handler) {
        return Command{Affinity::window_thread, [this, handler](const CommandRequest& request) {
                           return CommandResult(handler(*this, request));
                       }};
    };
    // Returns the stored links, or null when no launch has brought any.
    commands_.add("plugin:deep-link|get_current",
                  on_window_thread([](DesktopApp& app, const CommandRequest&) {
                      return app.current_links_ ? nlohmann::json(*app.current_links_)
                                                : nlohmann::json(nullptr);
                  }));
    // Each identity value is copied into its command, so these commands run on a worker without
    // touching the app.
    const std::map<std::string, std::string> identity{
        {"plugin:app|name", config_.product_name},
        {"plugin:app|version", config_.version},
        {"plugin:app|identifier", config_.identifier}};
    for (const auto& entry : identity) {
        commands_.add(entry.first,
                      Command{Affinity::worker, [value = entry.second](const CommandRequest&) {
                                  return CommandResult(nlohmann::json(value));
                              }});
    }
}

}  // namespace

// Order: the instance claim, then the display, then the app. Only the first launch gets past the
// claim, and a restart replaces the process instead of returning.
int run_app(AppConfig config, int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Claimed before the display is opened: a later launch hands over even without one.
    auto claim = SingleInstance::claim(instance_folder(config.identifier), args);
    if (const auto* failure = std::get_if<SingleInstance::Failure>(&claim)) {
        std::fprintf(stderr, "Failed to setup app: %s\n", failure->message.c_str());
        return EXIT_FAILURE;
    }
    // Another instance received the arguments, so this launch is done.
    if (std::holds_alternative<SingleInstance::HandedOver>(claim)) return EXIT_SUCCESS;
    auto& instance = std::get<SingleInstance>(claim);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "%s: không mở được màn hình.\n", start_failure_text);
        return EXIT_FAILURE;
    }
    DesktopApp app(std::move(config));
    // Arguments of later launches are passed to receive(), which stores them or hands them to the
    // window.
    instance.listen([&app](const std::vector<std::string>& handed) { app.receive(handed); });
    const int status = app.run(argc, argv);
    // Set only by the update callback, which quit the application so that control reaches here.
    if (const auto& executable = app.restart_into()) {
        // The single-instance claim is released by the exec (its descriptors close on exec);
        // the new version takes this process's place.
        std::fprintf(stderr, "Không mở lại được ứng dụng: %s\n",
                     exec_replacing(*executable).c_str());
        return EXIT_FAILURE;
    }
    if (status != EXIT_SUCCESS) {
        std::fprintf(stderr, "%s (mã %d).\n", start_failure_text, status);
    }
    return status;
}

}  // namespace veltra::host::desktop
