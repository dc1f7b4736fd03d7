#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veltra::host::capnhat {

// Paces what a download reports. With a known size the progress key is the percent; without
// one it is the number of whole 256 KiB steps. An event goes out for the first chunk and
// whenever the key changes; with a known size a log line goes out every 25 percent and at 100.
class DownloadProgress {
  public:
    static constexpr std::uint64_t step_bytes = 262144;

    explicit DownloadProgress(std::optional<std::uint64_t> total);

    struct Report {
        bool emit = false;
        std::optional<std::string> log_detail;  // for a DOWNLOAD_PROGRESS line
    };
    Report add(std::uint64_t chunk_bytes);

    [[nodiscard]] std::uint64_t downloaded() const { return downloaded_; }
    [[nodiscard]] std::optional<std::uint64_t> total() const { return total_; }

  private:
    std::optional<std::uint64_t> total_;  // nullopt when unknown or declared as zero
    std::uint64_t downloaded_ = 0;
    std::optional<std::uint64_t> last_key_;
    std::uint64_t last_logged_percent_ = 0;
    bool logged_full_ = false;
};

}  // namespace veltra::host::capnhat
