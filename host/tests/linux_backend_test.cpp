// The Linux back end's own rules, checked against the real GLib and WebKit definitions.
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "gobject_ptr.hpp"
#include "renderer_end.hpp"
#include "startup_rules.hpp"
#include "xdg_launcher.hpp"

namespace veltra::host::desktop {
namespace {

namespace fs = std::filesystem;

// Each WebKit termination reason maps to one RendererEnd, and only the end the host caused itself
// skips the reload.
TEST(RendererEnd, EveryEndButTheHostsOwnReloadsThePage) {
    const std::vector<std::tuple<WebKitWebProcessTerminationReason, RendererEnd, bool>> cases{
        {WEBKIT_WEB_PROCESS_CRASHED, RendererEnd::crashed, true},
        {WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT, RendererEnd::exceeded_memory_limit, true},
        {WEBKIT_WEB_PROCESS_TERMINATED_BY_API, RendererEnd::ended_by_host, false},
    };
    for (const auto& [reason, end, reloads] : cases) {
        EXPECT_EQ(renderer_end_of(reason), end) << reason;
        EXPECT_EQ(reloads_after(end), reloads) << reason;
    }
}

TEST(SettingsPage, FallsBackToTheNextPageTheDesktopOffers) {
    // The predicate says a page exists when "program panel" is in the given list of installed
    // pages.
    const auto offered = [](std::vector<std::string> panels) {
        return [panels](const SettingsPage& page) {
            return std::find(panels.begin(), panels.end(), page.program + " " + page.panel) !=
                   panels.end();
        };
    };
    struct Case {
        PrivacyPage page;
        std::vector<std::string> installed;
        std::optional<std::string> opens;
    };
    // Microphone tries its own page and then the sound page, with either settings program, while
    // camera never falls back to sound and gives nullopt when no camera page exists.
    const std::vector<Case> cases{
        {PrivacyPage::microphone,
         {"gnome-control-center microphone", "gnome-control-center sound"},
         "microphone"},
        // A settings application without a microphone page still has the sound page.
        {PrivacyPage::microphone, {"gnome-control-center sound"}, "sound"},
        {PrivacyPage::microphone, {"systemsettings kcm_pulseaudio"}, "kcm_pulseaudio"},
        {PrivacyPage::camera, {"gnome-control-center sound"}, std::nullopt},
        {PrivacyPage::camera, {"systemsettings kcm_camera"}, "kcm_camera"},
    };
    for (const auto& c : cases) {
        const auto found = settings_page_for(c.page, offered(c.installed));
        EXPECT_EQ(found ? std::optional(found->panel) : std::nullopt, c.opens)
            << c.installed.front();
    }
}

// The desktop reads the entry the host writes: launched through GIO with a link, the program
// at a path full of the entry's special characters receives exactly that link.
TEST(DesktopEntry, TheDesktopLaunchesTheExecutableAtAnyPathWithTheLink) {
    const auto folder =
        fs::temp_directory_path() / ("veltra-entry-" + std::to_string(std::random_device()()));
    // The folder name holds a percent sign, double quotes, $, backticks, a backslash, spaces and
    // non-ASCII letters, all of which the Exec value must quote or escape.
    const auto program_folder = folder / "Veltra 100% \"bản\" $HOME `x` \\ cũ";
    fs::create_directories(program_folder);
    const auto program = program_folder / "veltra-student";
    const auto received = folder / "received";
    {
        // The script writes its first argument to a .part file and renames it, so the test never
        // reads a half-written result.
        std::ofstream script(program);
        script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << received.string() << ".part'\nmv '"
               << received.string() << ".part' '" << received.string() << "'\n";
    }
    fs::permissions(program, fs::perms::owner_all);
    const auto entry = folder / "veltra.desktop";
    // desktop_entry_exec must give an Exec value whose field code receives the launched URI as the
    // program's first argument.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Veltra\nExec="
                         << desktop_entry_exec(program.string()) << "\n";

    GObjectPtr<GDesktopAppInfo> app(g_desktop_app_info_new_from_filename(entry.c_str()));
    ASSERT_TRUE(app);
    // A one-element GList built on the stack, and the %25 in the link checks that percent escapes
    // reach the program undecoded.
    GList uris{const_cast<char*>("veltra://j/tok-100%25"), nullptr, nullptr};
    GError* error = nullptr;
    ASSERT_TRUE(g_app_info_launch_uris(G_APP_INFO(app.get()), &uris, nullptr, &error))
        << (error != nullptr ? error->message : "");
    // The launched program writes what it received, then the test reads it.
    for (int i = 0; i < 200 && !fs::exists(received); ++i) {
        // Polls at most 200 times 50 ms, ten seconds in all, since the launch returns before the
        // program has run.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream in(received);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "veltra://j/tok-100%25");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace veltra::host::desktop
