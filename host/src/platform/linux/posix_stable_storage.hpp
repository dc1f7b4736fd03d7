#pragma once

#include "stable_storage.hpp"

namespace veltra::host {

// fsync of files and folders.
class PosixStableStorage final : public StableStorage {
  public:
    std::optional<OsError> sync_file(const std::filesystem::path& file) override;
    std::optional<OsError> sync_folder(const std::filesystem::path& folder) override;
};

}  // namespace veltra::host
