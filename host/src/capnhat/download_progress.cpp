/*
 * Decides, chunk by chunk, whether a download should send a progress event and when it should
 * write a log line. The running byte count and the last reported key carry over between calls.
 */
#include "download_progress.hpp"

#include <algorithm>

namespace veltra::host::capnhat {

DownloadProgress::DownloadProgress(std::optional<std::uint64_t> total)
    : total_(total && *total > 0 ? total : std::nullopt) {}

DownloadProgress::Report DownloadProgress::add(std::uint64_t chunk_bytes) {
    downloaded_ += chunk_bytes;
    Report report;
    if (!total_) {
        const auto key = downloaded_ / step_bytes;
        report.emit = !last_key_ || *last_key_ != key;
        last_key_ = key;
        return report;
    }
    // Percent is clamped to 100 when more arrives than was declared. Example with a total of 1000:
    // reaching 300 bytes gives 30 percent, which is logged, and last_logged_percent_ becomes 25.
    // Reaching 520 gives 52, logged as the 50 mark. Reaching 1000 gives 100.
    const auto percent = std::min<std::uint64_t>(100, downloaded_ * 100 / *total_);
    report.emit = !last_key_ || *last_key_ != percent;
    last_key_ = percent;
    if (percent >= last_logged_percent_ + 25 || (percent == 100 && !logged_full_)) {
        report.log_detail = std::to_string(percent) + "% (" + std::to_string(downloaded_) + "/" +
                            std::to_string(*total_) + ")";
        last_logged_percent_ = percent - percent % 25;
        logged_full_ = logged_full_ || percent == 100;
    }
    return report;
}

}  // namespace veltra::host::capnhat
