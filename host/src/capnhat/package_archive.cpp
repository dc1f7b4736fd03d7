/*
 * Reads update packages, which are gzip-compressed tar archives, through libarchive one entry at a
 * time, and extracts the release.json description from the front of one. PackageReader::open sets
 * up the handle, and next checks each header's path and type before handing the entry out.
 * read_data streams the bytes of the entry most recently returned by next to a sink.
 * read_package_release uses this to read only the first entry.
 */
#include "package_archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <nlohmann/json.hpp>

namespace veltra::host::capnhat {
namespace {

constexpr std::size_t max_release_bytes = std::size_t{64} * 1024;
constexpr std::size_t read_block_bytes = std::size_t{64} * 1024;

// The entry's path relative to the tree, or why it is refused. Tar writers often prefix "./".
std::variant<std::filesystem::path, std::string> relative_path(const char* name) {
    if (name == nullptr || *name == '\0') return std::string("entry without a name");
    const std::filesystem::path path(name);
    if (path.is_absolute()) return "absolute path " + path.string();
    std::filesystem::path clean;
    for (const auto& part : path) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return "path leaves the package: " + path.string();
        clean /= part;
    }
    return clean;
}

}  // namespace

void PackageReader::Free::operator()(archive* handle) const {
    archive_read_free(handle);
}

std::variant<PackageReader, std::string> PackageReader::open(const std::filesystem::path& package) {
    std::unique_ptr<archive, Free> handle(archive_read_new());
    if (!handle) return std::string("cannot read packages");
    archive_read_support_filter_gzip(handle.get());
    archive_read_support_format_tar(handle.get());
    if (archive_read_open_filename(handle.get(), package.c_str(), read_block_bytes) != ARCHIVE_OK) {
        return "cannot open package: " + std::string(archive_error_string(handle.get()));
    }
    return PackageReader(std::move(handle));
}

std::string PackageReader::error_text() const {
    const char* text = archive_error_string(handle_.get());
    return text != nullptr ? text : "unreadable package";
}

std::variant<std::optional<PackageEntry>, std::string> PackageReader::next() {
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(handle_.get(), &entry);
        if (status == ARCHIVE_EOF) return std::optional<PackageEntry>();
        if (status != ARCHIVE_OK) return "package is damaged: " + error_text();
        auto path = relative_path(archive_entry_pathname(entry));
        if (auto* refused = std::get_if<std::string>(&path)) return *refused;
        auto& relative = std::get<std::filesystem::path>(path);
        const auto type = archive_entry_filetype(entry);
        // A hard-link entry can carry a regular-file type, so its link target is checked in
        // addition to the symlink type.
        const bool link = archive_entry_hardlink(entry) != nullptr || type == AE_IFLNK;
        if (link) return "package holds a link: " + relative.string();
        if (type != AE_IFREG && type != AE_IFDIR) {
            return "package holds a special file: " + relative.string();
        }
        if (relative.empty()) {
            // The root folder, named "." or "./", cleans to an empty path and is skipped, and the
            // loop reads the next header.
            if (type == AE_IFDIR) continue;  // the tree's own folder
            return std::string("package holds a file without a name");
        }
        // executable is true when any of the owner, group or other execute bits is set.
        return std::optional<PackageEntry>(PackageEntry{std::move(relative), type == AE_IFDIR,
                                                        (archive_entry_perm(entry) & 0111) != 0});
    }
}

std::optional<std::string> PackageReader::read_data(const Sink& sink) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int status = archive_read_data_block(handle_.get(), &block, &size, &offset);
        if (status == ARCHIVE_EOF) return std::nullopt;
        if (status != ARCHIVE_OK) return "package is damaged: " + error_text();
        // The first error a sink returns ends the read at once and becomes the result.
        if (auto error = sink({static_cast<const std::uint8_t*>(block), size})) return error;
    }
}

std::variant<PackageRelease, std::string> read_package_release(
    const std::filesystem::path& package) {
    auto opened = PackageReader::open(package);
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    auto& reader = std::get<PackageReader>(opened);
    auto first = reader.next();
    if (auto* error = std::get_if<std::string>(&first)) return *error;
    const auto& entry = std::get<std::optional<PackageEntry>>(first);
    // The first entry must be release.json itself. Because relative_path cleans the name,
    // "./release.json" also matches.
    if (!entry || entry->directory || entry->path != release_file_name) {
        return std::string("package does not start with ") + release_file_name;
    }
    std::string text;
    // The 64 KiB cap is checked before each append, so an oversized file is refused without
    // holding more than the limit.
    auto read = reader.read_data([&text](std::span<const std::uint8_t> bytes) {
        if (text.size() + bytes.size() > max_release_bytes) {
            return std::optional<std::string>(std::string(release_file_name) + " is too large");
        }
        text.append(bytes.begin(), bytes.end());
        return std::optional<std::string>();
    });
    if (read) return *read;
    // Parsing without exceptions yields a discarded value on bad JSON. That value is not an
    // object, so malformed text gets the same refusal as missing fields.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object() || !json.contains("version") || !json["version"].is_string() ||
        !json.contains("target") || !json["target"].is_string()) {
        return std::string(release_file_name) + " lacks its version or target";
    }
    return PackageRelease{json["version"].get<std::string>(), json["target"].get<std::string>()};
}

}  // namespace veltra::host::capnhat
