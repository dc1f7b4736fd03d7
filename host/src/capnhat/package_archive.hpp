#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

struct archive;

namespace veltra::host::capnhat {

// An update package is a gzip-compressed tar archive of the app's install tree. Its first entry
// is "release.json", {"version", "target"}: the package's own version, covered by the package
// signature, so a feed cannot pass an older signed package off as a newer one.
inline constexpr const char* release_file_name = "release.json";

// One entry of a package: a path inside the install tree (never absolute, never "..").
struct PackageEntry {
    std::filesystem::path path;
    bool directory = false;
    bool executable = false;
};

// Reads a package entry by entry. Only regular files and folders are accepted: a link, a
// device, a path that leaves the tree, is refused.
class PackageReader {
  public:
    static std::variant<PackageReader, std::string> open(const std::filesystem::path& package);

    // The next entry, nullopt at the end, or why the package is refused.
    std::variant<std::optional<PackageEntry>, std::string> next();

    // Hands the current entry's data to `sink` piece by piece; stops at the sink's first error.
    using Sink = std::function<std::optional<std::string>(std::span<const std::uint8_t>)>;
    std::optional<std::string> read_data(const Sink& sink);

  private:
    struct Free {
        void operator()(archive* handle) const;
    };
    explicit PackageReader(std::unique_ptr<archive, Free> handle) : handle_(std::move(handle)) {}
    [[nodiscard]] std::string error_text() const;

    std::unique_ptr<archive, Free> handle_;
};

struct PackageRelease {
    std::string version;
    std::string target;
};

// The package's release.json, read without unpacking anything else.
std::variant<PackageRelease, std::string> read_package_release(
    const std::filesystem::path& package);

}  // namespace veltra::host::capnhat
