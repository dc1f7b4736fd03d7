/*
 * Opens links and desktop privacy settings. Links go to GIO's default handler for the URI. For
 * settings, a fixed list of candidate programs and pages for the requested privacy page is walked
 * in order, and the first one found installed is spawned detached with its page as the only
 * argument. The search takes the availability check as a parameter, and the launcher passes
 * `installed`, which looks for the program on PATH and, when one is named, for its desktop entry.
 */
#include "xdg_launcher.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "gobject_ptr.hpp"

namespace veltra::host::desktop {
namespace {

// Starts a program detached; GLib reaps it, its exit is not awaited.
std::optional<OsError> spawn_detached(std::vector<std::string> argv) {
    // The pointers point into `argv`'s own strings. `argv` is taken by value, so those buffers are
    // writable as gchar* and live until g_spawn_async returns.
    std::vector<gchar*> args;
    args.reserve(argv.size() + 1);
    for (auto& arg : argv) args.push_back(arg.data());
    // g_spawn_async needs the argument vector to end with a null pointer.
    args.push_back(nullptr);
    GError* error = nullptr;
    // SEARCH_PATH lets a bare program name be found on PATH. The child's output and errors are
    // discarded.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_async(nullptr, args.data(), nullptr, flags, nullptr, nullptr, nullptr, &error)) {
        GErrorPtr owned(error);
        return OsError{owned->message};
    }
    return std::nullopt;
}

// Settings applications and their pages, best match first.
std::vector<SettingsPage> settings_pages(PrivacyPage page) {
    // Camera has two candidates. Every other page gets three, with the sound page as a fallback
    // before the second program.
    if (page == PrivacyPage::camera) {
        return {{"gnome-control-center", "camera", "gnome-camera-panel.desktop"},
                {"systemsettings", "kcm_camera", ""}};
    }
    return {{"gnome-control-center", "microphone", "gnome-microphone-panel.desktop"},
            {"gnome-control-center", "sound", "gnome-sound-panel.desktop"},
            {"systemsettings", "kcm_pulseaudio", ""}};
}

bool installed(const SettingsPage& page) {
    GCharPtr path(g_find_program_in_path(page.program.c_str()));
    if (!path) return false;
    // An empty entry means the program being on PATH is enough.
    if (page.entry.empty()) return true;
    // g_desktop_app_info_new returns null when no desktop file with that id is installed.
    GObjectPtr<GDesktopAppInfo> entry(g_desktop_app_info_new(page.entry.c_str()));
    return static_cast<bool>(entry);
}

}  // namespace

std::optional<SettingsPage> settings_page_for(
    PrivacyPage page, const std::function<bool(const SettingsPage&)>& available) {
    for (auto& candidate : settings_pages(page)) {
        if (available(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<OsError> XdgLauncher::open_in_browser(const std::string& url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        GErrorPtr owned(error);
        return OsError{owned ? owned->message : "không mở được đường dẫn"};
    }
    return std::nullopt;
}

std::optional<OsError> XdgLauncher::open_privacy_settings(PrivacyPage page) {
    // Example: for the microphone, with the first program installed but only its sound entry
    // present, the second candidate is chosen and "gnome-control-center sound" is spawned.
    const auto found = settings_page_for(page, installed);
    // Nothing installed gives the fixed unavailable error, and nothing is spawned.
    if (!found) return OsError{errors::settings_unavailable};
    return spawn_detached({found->program, found->panel});
}

}  // namespace veltra::host::desktop
