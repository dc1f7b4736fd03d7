/*
 * Flushes a file or a folder to disk by opening it read-only and calling fsync on the descriptor.
 * Both public calls share one helper that differs only in its open flags. Any failure comes back
 * as an OsError naming just the path's last component together with the system's message.
 */
#include "posix_stable_storage.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace veltra::host {
namespace {

std::optional<OsError> sync_path(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return OsError{"không mở được " + path.filename().string() + ": " +
                       std::system_category().message(errno)};
    }
    const int synced = ::fsync(fd);
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    ::close(fd);
    if (synced != 0) {
        return OsError{"không ghi xuống đĩa được " + path.filename().string() + ": " +
                       std::system_category().message(error)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<OsError> PosixStableStorage::sync_file(const std::filesystem::path& file) {
    return sync_path(file, O_RDONLY);
}

std::optional<OsError> PosixStableStorage::sync_folder(const std::filesystem::path& folder) {
    // O_DIRECTORY makes the open fail unless the path is a directory.
    return sync_path(folder, O_RDONLY | O_DIRECTORY);
}

}  // namespace veltra::host
