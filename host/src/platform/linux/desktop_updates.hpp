#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app_config.hpp"
#include "bridge.hpp"
#include "curl_transport.hpp"
#include "installed_versions.hpp"
#include "update_log.hpp"
#include "update_service.hpp"

namespace veltra::host::desktop {

// The feed's platform key for this build.
inline constexpr const char* update_target = "linux-x86_64";

// Progress events go to the page from the window's thread, in the order they were emitted.
class MainThreadUpdateEvents final : public capnhat::UpdateEvents {
  public:
    // Runs on the window's thread; answers why the event could not be delivered.
    using Deliver = std::function<std::optional<std::string>(const nlohmann::json&)>;

    MainThreadUpdateEvents(Deliver deliver, capnhat::UpdateLog& log)
        : deliver_(std::move(deliver)), log_(log) {}

    std::optional<std::string> emit(const nlohmann::json& payload) override;

  private:
    Deliver deliver_;
    capnhat::UpdateLog& log_;
};

// The update service as this desktop runs it: the log "logs/capnhat.log" and the install folder
// "app" in the app's data folder, libcurl for the feed, and a restart into the new version.
class DesktopUpdates {
  public:
    struct Hooks {
        MainThreadUpdateEvents::Deliver deliver_event;
        // Called on the window's thread: end the app and start `executable` in its place.
        std::function<void(std::filesystem::path executable)> restart_into;
    };

    DesktopUpdates(const AppConfig& config, const std::filesystem::path& data_dir,
                   StableStorage& storage, Hooks hooks);

    void add_commands(CommandTable& table);

  private:
    capnhat::UpdateLog log_;
    capnhat::CurlTransport transport_;
    MainThreadUpdateEvents events_;
    InstalledVersions versions_;
    capnhat::UpdateService service_;
};

// Replaces this process with `executable` (same environment, no arguments). Returns only when
// that fails, with the reason.
std::string exec_replacing(const std::filesystem::path& executable);

}  // namespace veltra::host::desktop
