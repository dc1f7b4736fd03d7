/*
 * Carries out the install folder's update steps. install unpacks a package into a random
 * "staging-" folder and flushes every file and folder through StableStorage. It then renames the
 * folder into versions/<version>-<id> and switches `previous` and `current` with point, which
 * renames a fresh symbolic link over the old one. running_version and link_target find which
 * version folders are in use; prune deletes every other version plus leftover "staging-" and
 * ".link-" entries. Errors come back as strings, and nullopt means success.
 */
#include "installed_versions.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>
#include <vector>

#include "package_archive.hpp"
#include "random_text.hpp"

namespace veltra::host::desktop {
namespace {

namespace fs = std::filesystem;

constexpr const char* versions_folder = "versions";
constexpr const char* staging_prefix = "staging-";
constexpr const char* link_prefix = ".link-";

std::string os_error(const std::string& what, int error) {
    return what + ": " + std::system_category().message(error);
}

// Writes the current entry of `reader` into a new file; an existing file is never replaced,
// and a link in its place is never followed.
std::optional<std::string> write_entry(capnhat::PackageReader& reader, const fs::path& file,
                                       bool executable) {
    // The mode is narrowed by the process umask when the file is created.
    const mode_t mode = executable ? 0755 : 0644;
    // With O_EXCL, a package that lists the same file twice fails on the second copy instead of
    // overwriting the first.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return os_error("cannot create " + file.filename().string(), errno);
    auto failure = reader.read_data([fd, &file](std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const auto written = ::write(fd, bytes.data(), bytes.size());
            // An interrupted write retries the same chunk.
            if (written < 0 && errno == EINTR) continue;
            // A write of zero bytes counts as a failure, so the loop cannot spin without progress.
            if (written <= 0) {
                return std::optional<std::string>(
                    os_error("cannot write " + file.filename().string(), errno));
            }
            // Partial writes advance the span; for example, 4096 bytes with 1000 written leave
            // 3096 for the next pass.
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        }
        return std::optional<std::string>();
    });
    // close always runs, and its error is reported only when no earlier failure is already being
    // returned.
    if (::close(fd) != 0 && !failure) {
        failure = os_error("cannot write " + file.filename().string(), errno);
    }
    return failure;
}

// The entries of a folder, listed before anything in it is removed.
std::vector<fs::path> entries_of(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // An error opening or advancing the iterator ends the list early, so a missing folder gives an
    // empty list.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());
    return entries;
}

bool is_executable_file(const fs::path& file) {
    std::error_code ec;
    // symlink_status means a symbolic link at the executable's path fails the check, even if its
    // target is executable.
    const auto status = fs::symlink_status(file, ec);
    return !ec && fs::is_regular_file(status) &&
           (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

}  // namespace

// Only stores its arguments; nothing on disk is touched until install.
InstalledVersions::InstalledVersions(fs::path root, StableStorage& storage,
                                     fs::path running_executable, Restart restart)
    : root_(std::move(root)),
      storage_(storage),
      running_executable_(std::move(running_executable)),
      restart_(std::move(restart)) {}

std::optional<std::string> InstalledVersions::unpack(const fs::path& package,
                                                     const fs::path& folder) {
    auto opened = capnhat::PackageReader::open(package);
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    auto& reader = std::get<capnhat::PackageReader>(opened);
    // The set starts with the staging folder itself. That folder is a prefix of every other path,
    // so it sorts first and is flushed last by the reverse loop.
    std::set<fs::path> folders{folder};
    for (;;) {
        auto next = reader.next();
        if (auto* error = std::get_if<std::string>(&next)) return *error;
        const auto& entry = std::get<std::optional<capnhat::PackageEntry>>(next);
        if (!entry) break;
        // An entry "bin/veltra-student" gives folder/bin/veltra-student, whose parent folder/bin
        // is created before the file is written.
        const auto target = folder / entry->path;
        const auto parent = entry->directory ? target : target.parent_path();
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return "cannot create " + entry->path.string() + ": " + ec.message();
        // Walks up from the parent and stops at `folder`. For a parent of folder/a/b, it records
        // folder/a/b and folder/a.
        for (auto dir = parent; dir != folder && dir.has_relative_path(); dir = dir.parent_path()) {
            folders.insert(dir);
        }
        if (entry->directory) continue;
        if (auto error = write_entry(reader, target, entry->executable)) return error;
        // Each file is flushed right after it is written, before the next entry is read.
        if (auto error = storage_.sync_file(target)) return error->message;
    }
    // The check runs only after every entry is written. The package must provide
    // bin/veltra-student as a regular file with owner execute permission.
    if (!is_executable_file(folder / executable)) {
        return std::string("package has no executable ") + executable;
    }
    // Deepest folders first, so each parent is flushed after its children's entries exist.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (auto error = storage_.sync_folder(*it)) return error->message;
    }
    return std::nullopt;
}

std::optional<std::string> InstalledVersions::point(const char* link, const fs::path& target) {
    // The temporary link carries the ".link-" prefix, so prune removes it if a crash leaves it
    // behind.
    const auto temporary = root_ / (link_prefix + random_hex(4));
    std::error_code ec;
    // The link text is relative, "versions/<name>", so it resolves against root_ wherever that
    // folder lives.
    fs::create_symlink(fs::path(versions_folder) / target.filename(), temporary, ec);
    if (ec) return "cannot create the link " + std::string(link) + ": " + ec.message();
    // rename replaces any existing link of that name in one step, so `link` always names either
    // the old or the new folder.
    fs::rename(temporary, root_ / link, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return "cannot switch the link " + std::string(link) + ": " + ec.message();
    }
    // Flushing root_ makes the renamed link durable before success is reported.
    if (auto error = storage_.sync_folder(root_)) return error->message;
    return std::nullopt;
}

std::optional<fs::path> InstalledVersions::link_target(const char* link) const {
    std::error_code ec;
    const auto target = fs::read_symlink(root_ / link, ec);
    if (ec || target.empty()) return std::nullopt;
    // Only the last component of the link text is used, so the result always lies directly under
    // root_/versions.
    return root_ / versions_folder / target.filename();
}

// The version folder the running executable belongs to, when it runs from this install.
std::optional<fs::path> InstalledVersions::running_version() const {
    std::error_code ec;
    // weakly_canonical resolves symbolic links, so an executable started through
    // root/current/bin/... maps to the real version folder.
    const auto versions = fs::weakly_canonical(root_ / versions_folder, ec);
    if (ec || running_executable_.empty()) return std::nullopt;
    const auto exe = fs::weakly_canonical(running_executable_, ec);
    if (ec) return std::nullopt;
    const auto inside = exe.lexically_relative(versions);
    // For root/versions/1.4.0-x/bin/veltra-student, `inside` is "1.4.0-x/bin/veltra-student" and
    // the first component, 1.4.0-x, names the folder. An executable outside the folder starts with
    // "..".
    if (inside.empty() || *inside.begin() == "..") return std::nullopt;
    return root_ / versions_folder / *inside.begin();
}

std::optional<std::string> InstalledVersions::install(const fs::path& package,
                                                      const std::string& version) {
    // The version becomes part of a folder name under versions/, so a slash would nest it.
    if (version.find('/') != std::string::npos) return "version is not a folder name";
    std::error_code ec;
    fs::create_directories(root_ / versions_folder, ec);
    if (ec) return "cannot create the install folder: " + ec.message();
    // The same id names the staging folder and the final folder, so repeated installs of one
    // version get distinct folders.
    const auto id = random_hex(4);
    const auto staging = root_ / (staging_prefix + id);
    fs::create_directory(staging, ec);
    if (ec) return "cannot create the install folder: " + ec.message();
    if (auto error = unpack(package, staging)) {
        fs::remove_all(staging, ec);
        return error;
    }
    const auto folder = root_ / versions_folder / (version + "-" + id);
    fs::rename(staging, folder, ec);
    if (ec) {
        fs::remove_all(staging, ec);
        return "cannot move the new version in place: " + ec.message();
    }
    // The running version is preferred over `current`, so the version actually running stays kept
    // even when `current` already names a newer install that has not started.
    auto previous = running_version();
    if (!previous) previous = link_target("current");
    std::optional<std::string> error;
    // versions/ is flushed before any link names the new folder, so a link never points at a
    // folder whose rename was not yet durable.
    if (auto sync = storage_.sync_folder(root_ / versions_folder)) error = sync->message;
    if (!error && previous) error = point("previous", *previous);
    if (!error) error = point("current", folder);
    // Once `current` names the new version it stays, even if flushing the switch failed: a
    // crash then leaves the old or the new link, and both versions are complete.
    if (error && link_target("current") != folder) {
        // The new folder is removed only when `current` does not name it.
        fs::remove_all(folder, ec);
        return error;
    }
    // Pruning happens only after a successful switch, and its failures do not affect the result.
    prune();
    return std::nullopt;
}

// Everything but the current and the previous version goes, with what interrupted installs
// left behind. Failures only leave more on disk.
void InstalledVersions::prune() {
    std::set<fs::path> keep;
    for (const char* link : {"current", "previous"}) {
        // Versions are kept by folder name; whatever the two links name survives, and everything
        // else in versions/ is removed.
        if (auto target = link_target(link)) keep.insert(target->filename());
    }
    std::error_code ec;
    for (const auto& entry : entries_of(root_ / versions_folder)) {
        if (!keep.contains(entry.filename())) fs::remove_all(entry, ec);
    }
    for (const auto& entry : entries_of(root_)) {
        const auto name = entry.filename().string();
        // Only leftovers with the staging or temporary-link prefixes are removed from root_; the
        // links and versions/ stay.
        if (name.starts_with(staging_prefix) || name.starts_with(link_prefix)) {
            fs::remove_all(entry, ec);
        }
    }
}

void InstalledVersions::restart_after(std::chrono::milliseconds delay) {
    // The path goes through the `current` link, so after an install it names the new version's
    // executable.
    restart_(delay, current_executable());
}

}  // namespace veltra::host::desktop
