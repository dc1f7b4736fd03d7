/*
 * Wires the update service into this Linux host. It uses a log file, a libcurl transport, events
 * delivered on the GLib default main context, and InstalledVersions as the installer.
 * on_main_thread is the bridge into the window's thread: it moves a job to the heap and lets GLib
 * free it through the destroy callback. Restart requests from InstalledVersions are posted through
 * it with their delay. exec_replacing is the last step of a restart and swaps the process image
 * for the new executable.
 */
#include "desktop_updates.hpp"

#include <glib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <iostream>
#include <system_error>

#include "build_settings.hpp"
#include "update_commands.hpp"

namespace veltra::host::desktop {
namespace {

namespace fs = std::filesystem;

// Runs `work` on the default main context, after what was queued before it.
void on_main_thread(std::function<void()> work, std::chrono::milliseconds delay = {}) {
    // The job stays on the heap until GLib calls `release`, after its single run or when the
    // source is dropped without running.
    auto* job = new std::function<void()>(std::move(work));
    const auto run = [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Returning G_SOURCE_REMOVE means each job runs at most once.
        return G_SOURCE_REMOVE;
    };
    const auto release = [](gpointer data) { delete static_cast<std::function<void()>*>(data); };
    if (delay.count() > 0) {
        // The delay becomes a one-shot timeout in whole milliseconds; for example, 1500 ms fires
        // once about 1.5 s later.
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run, job,
                           release);
    } else {
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run, job, release);
    }
}

fs::path running_executable() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    // An unreadable link yields an empty path, which running_version treats as not running from
    // the install.
    return ec ? fs::path() : path;
}

// Without an update feed, `enabled` keeps its default and no endpoints or key are set. Loopback
// HTTP is allowed only in dev builds.
capnhat::UpdateSettings settings_of(const AppConfig& config, const fs::path& install_root) {
    capnhat::UpdateSettings settings;
    settings.current_version = config.version;
    settings.target = update_target;
    settings.allow_loopback_http = build_settings::dev_build;
    // The constructor passes data_dir/"app" as the install root, so downloads land in
    // data_dir/app/downloads.
    settings.download_dir = install_root / "downloads";
    if (config.update_feed) {
        settings.enabled = true;
        settings.endpoints = config.update_feed->endpoints;
        settings.pubkey = config.update_feed->pubkey;
    }
    return settings;
}

}  // namespace

// The payload is copied into the queued job, so the call returns nullopt before delivery happens.
// Later failures go to the log only. The lambda captures `this`, so this object must outlive the
// jobs it queues.
std::optional<std::string> MainThreadUpdateEvents::emit(const nlohmann::json& payload) {
    on_main_thread([this, payload] {
        if (auto error = deliver_(payload)) log_.write("EMIT_ERROR", *error);
    });
    return std::nullopt;
}

// The members are declared in the order log_, transport_, events_, versions_, so all of them exist
// before service_, which receives references to them.
DesktopUpdates::DesktopUpdates(const AppConfig& config, const fs::path& data_dir,
                               StableStorage& storage, Hooks hooks)
    : log_(data_dir / "logs" / "capnhat.log", std::cerr, capnhat::unix_ms_now),
      transport_(build_settings::dev_build),
      events_(std::move(hooks.deliver_event), log_),
      versions_(data_dir / "app", storage, running_executable(),
                [restart = std::move(hooks.restart_into)](std::chrono::milliseconds delay,
                                                          const fs::path& executable) {
                    // The restart is not run here. It is posted to the main context after the
                    // delay, so restart_into runs on the window's thread.
                    on_main_thread([restart, executable] { restart(executable); }, delay);
                }),
      service_(settings_of(config, data_dir / "app"), {transport_, versions_, events_, log_}) {}

void DesktopUpdates::add_commands(CommandTable& table) {
    capnhat::add_update_commands(table, service_);
}

std::string exec_replacing(const fs::path& executable) {
    const std::string path = executable.string();
    // argv holds only the program path and the null terminator, so the new process sees no
    // arguments.
    std::array<char*, 2> argv{const_cast<char*>(path.c_str()), nullptr};
    ::execv(path.c_str(), argv.data());
    // execv comes back only on failure, with errno set.
    return std::system_category().message(errno);
}

}  // namespace veltra::host::desktop
