#include "xdg_launcher.hpp"

#include <glib.h>

#include <vector>

#include "gobject_ptr.hpp"

namespace veltra::host::desktop {
namespace {

// Starts a program detached; GLib reaps it, its exit is not awaited.
std::optional<OsError> spawn_detached(std::vector<std::string> argv) {
    std::vector<gchar*> args;
    args.reserve(argv.size() + 1);
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    GError* error = nullptr;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_async(nullptr, args.data(), nullptr, flags, nullptr, nullptr, nullptr, &error)) {
        GErrorPtr owned(error);
        return OsError{owned->message};
    }
    return std::nullopt;
}

struct SettingsPage {
    const char* program;
    const char* panel;
};

// Settings applications and their pages, best match first.
std::vector<SettingsPage> settings_pages(PrivacyPage page) {
    if (page == PrivacyPage::camera) {
        return {{"gnome-control-center", "camera"}, {"systemsettings", "kcm_camera"}};
    }
    return {{"gnome-control-center", "microphone"},
            {"gnome-control-center", "sound"},
            {"systemsettings", "kcm_pulseaudio"}};
}

}  // namespace

std::optional<OsError> XdgLauncher::open_in_browser(const std::string& url) {
    return spawn_detached({"xdg-open", url});
}

std::optional<OsError> XdgLauncher::open_privacy_settings(PrivacyPage page) {
    for (const auto& candidate : settings_pages(page)) {
        GCharPtr path(g_find_program_in_path(candidate.program));
        if (path) return spawn_detached({path.get(), candidate.panel});
    }
    return OsError{errors::settings_unavailable};
}

}  // namespace veltra::host::desktop
