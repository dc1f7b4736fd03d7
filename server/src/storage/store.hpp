#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "storage/database.hpp"

namespace veltra::server {

// The server's one database connection, used by one request at a time. A development server
// serves a class or two; serialising its writes keeps every rule trivially atomic.
class Store {
  public:
    explicit Store(Database db) : db_(std::move(db)) {}

    template <class Work>
    auto with(Work&& work) {
        const std::lock_guard lock(mutex_);
        return work(db_);
    }

  private:
    std::mutex mutex_;
    Database db_;
};

// The server's clock in Unix milliseconds; tests and the control API may shift it.
class ServerClock {
  public:
    [[nodiscard]] std::int64_t now_ms() const {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::milliseconds>(now).count() + offset_ms_;
    }
    void shift(std::int64_t offset_ms) { offset_ms_ = offset_ms; }
    [[nodiscard]] std::int64_t offset_ms() const { return offset_ms_; }

  private:
    std::atomic<std::int64_t> offset_ms_ = 0;
};

}  // namespace veltra::server
