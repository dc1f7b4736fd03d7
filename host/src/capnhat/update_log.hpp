#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string_view>

namespace veltra::host::capnhat {

// The update service's plain-text log for support staff: one "<unix ms> <EVENT> <detail>" line
// per entry, appended to the file and also written to standard error with a "[capnhat] "
// prefix. A log that cannot be written never stops an update.
class UpdateLog {
  public:
    using Clock = std::function<std::int64_t()>;  // Unix milliseconds

    UpdateLog(std::filesystem::path file, std::ostream& errors, Clock clock);

    void write(std::string_view event, std::string_view detail);

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
    std::ostream& errors_;
    Clock clock_;
    std::mutex mutex_;  // keeps lines whole when commands log at the same time
};

// Unix milliseconds of the system clock.
std::int64_t unix_ms_now();

}  // namespace veltra::host::capnhat
