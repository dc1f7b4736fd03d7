#pragma once

#include <filesystem>
#include <optional>

#include "platform_services.hpp"

namespace veltra::host {

// Makes written data survive a power cut. The platform knows how to reach stable storage.
class StableStorage {
  public:
    virtual ~StableStorage() = default;
    // Flushes a closed file's data and size to the device.
    virtual std::optional<OsError> sync_file(const std::filesystem::path& file) = 0;
    // Flushes a folder's entries, so that a rename or a new file inside it is durable.
    virtual std::optional<OsError> sync_folder(const std::filesystem::path& folder) = 0;
};

}  // namespace veltra::host
