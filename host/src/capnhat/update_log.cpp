/*
 * Formats one timestamped line per event and writes it to the error stream and to the end of the
 * log file, under a mutex so concurrent writers never interleave.
 */
#include "update_log.hpp"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <system_error>

namespace veltra::host::capnhat {

UpdateLog::UpdateLog(std::filesystem::path file, std::ostream& errors, Clock clock)
    : file_(std::move(file)), errors_(errors), clock_(std::move(clock)) {}

void UpdateLog::write(std::string_view event, std::string_view detail) {
    // Built before taking the lock, so clock and formatting don't serialize callers; lines from
    // two threads may land slightly out of timestamp order.
    std::string line = std::to_string(clock_());
    line.append(" ").append(event).append(" ").append(detail);
    const std::lock_guard lock(mutex_);
    errors_ << "[capnhat] " << line << std::endl;
    std::error_code ec;
    // Run on every write, so logging works again if the folder is removed while running.
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec) {
        errors_ << "[capnhat] không ghi được file log: " << ec.message() << std::endl;
        return;
    }
    std::ofstream out(file_, std::ios::app | std::ios::binary);
    if (out) out << line << '\n';
    // Closing before the check also catches a failed flush, not only a failed open.
    out.close();
    if (!out) {
        errors_ << "[capnhat] không ghi được file log: " << file_.string() << ": "
                << std::system_category().message(errno) << std::endl;
    }
}

std::int64_t unix_ms_now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace veltra::host::capnhat
