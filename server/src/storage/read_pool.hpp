#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "storage/database.hpp"

namespace veltra::server {

// Connections that only read. In WAL mode each sees the latest commit and never waits for a
// writer, so reads served from here stay quick while a batch is being committed.
class ReadPool {
  public:
    using Opener = std::function<std::variant<Database, DbError>()>;
    explicit ReadPool(Opener open) : open_(std::move(open)) {}

    // Runs `work` on an idle connection (a new one when none is idle); nullopt when none
    // could be opened.
    template <class Work>
    auto with(Work&& work) -> std::optional<decltype(work(std::declval<Database&>()))> {
        auto db = take();
        if (!db) return std::nullopt;
        auto result = work(*db);
        give(std::move(*db));
        return result;
    }

  private:
    std::optional<Database> take() {
        {
            const std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                Database db = std::move(idle_.back());
                idle_.pop_back();
                return db;
            }
        }
        auto opened = open_();
        if (auto* db = std::get_if<Database>(&opened)) return std::move(*db);
        return std::nullopt;
    }
    void give(Database db) {
        const std::lock_guard lock(mutex_);
        idle_.push_back(std::move(db));
    }

    Opener open_;
    std::mutex mutex_;
    std::vector<Database> idle_;
};

}  // namespace veltra::server
