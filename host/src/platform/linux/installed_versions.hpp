#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "stable_storage.hpp"
#include "update_service.hpp"

namespace veltra::host::desktop {

// The app's own install folder inside the user's data folder, where updates go:
//   <root>/versions/<version>-<id>/   one unpacked package each (release.json, bin/…)
//   <root>/current  → versions/…      the version that starts, a symbolic link
//   <root>/previous → versions/…      the version before it, kept
// A new version is unpacked and flushed under a temporary name, renamed into versions/, and
// only then does `current` switch, by renaming a new link over it. A crash at any moment leaves
// `current` naming either the old or the new complete version.
class InstalledVersions final : public capnhat::UpdateInstaller {
  public:
    static constexpr const char* executable = "bin/veltra-student";

    // `restart` starts `executable` of the new current version after the delay.
    using Restart = std::function<void(std::chrono::milliseconds, std::filesystem::path)>;

    InstalledVersions(std::filesystem::path root, StableStorage& storage,
                      std::filesystem::path running_executable, Restart restart);

    std::optional<std::string> install(const std::filesystem::path& package,
                                       const std::string& version) override;
    void restart_after(std::chrono::milliseconds delay) override;

    [[nodiscard]] std::filesystem::path current_executable() const {
        return root_ / "current" / executable;
    }

  private:
    std::optional<std::string> unpack(const std::filesystem::path& package,
                                      const std::filesystem::path& folder);
    std::optional<std::string> point(const char* link, const std::filesystem::path& target);
    [[nodiscard]] std::optional<std::filesystem::path> running_version() const;
    [[nodiscard]] std::optional<std::filesystem::path> link_target(const char* link) const;
    void prune();

    std::filesystem::path root_;
    StableStorage& storage_;
    std::filesystem::path running_executable_;
    Restart restart_;
};

}  // namespace veltra::host::desktop
