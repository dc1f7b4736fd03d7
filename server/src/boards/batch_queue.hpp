#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace veltra::server {

// Work from any thread, handed to one thread that takes whatever has gathered as one batch:
// while a batch is committed, the next one collects, so a busy class pays one transaction and
// one sync for many operations instead of one each.
template <class Item>
class BatchQueue {
  public:
    using Batch = std::vector<Item>;
    static constexpr std::size_t batch_max = 512;

    explicit BatchQueue(std::function<void(Batch&)> commit)
        : commit_(std::move(commit)), thread_([this](std::stop_token stop) { run(stop); }) {}
    // Finishes what is already queued, then stops.
    ~BatchQueue() = default;
    BatchQueue(const BatchQueue&) = delete;
    BatchQueue& operator=(const BatchQueue&) = delete;

    void push(Item item) {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(item));
        }
        wake_.notify_one();
    }

  private:
    void run(const std::stop_token& stop) {
        for (;;) {
            Batch batch;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, stop, [&] { return !queue_.empty(); });
                if (queue_.empty()) return;
                const std::size_t size = std::min(queue_.size(), batch_max);
                batch.reserve(size);
                for (std::size_t i = 0; i < size; ++i) {
                    batch.push_back(std::move(queue_.front()));
                    queue_.pop_front();
                }
            }
            commit_(batch);
        }
    }

    std::function<void(Batch&)> commit_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Item> queue_;
    std::jthread thread_;  // last: starts once everything it uses exists
};

}  // namespace veltra::server
