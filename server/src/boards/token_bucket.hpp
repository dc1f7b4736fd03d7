#pragma once

#include <algorithm>
#include <cstdint>

namespace veltra::server {

// A token bucket on a monotonic millisecond clock: `capacity` tokens, refilled continuously at
// `per_second`. Starts full.
class TokenBucket {
  public:
    TokenBucket(double capacity, double per_second, std::int64_t now_ms)
        : capacity_(capacity), per_second_(per_second), tokens_(capacity), at_ms_(now_ms) {}

    // Refills for the time since the last call, then takes one token when there is one.
    bool take(std::int64_t now_ms) {
        const auto elapsed = static_cast<double>(std::max<std::int64_t>(0, now_ms - at_ms_));
        tokens_ = std::min(capacity_, tokens_ + elapsed * per_second_ / 1000.0);
        at_ms_ = std::max(at_ms_, now_ms);
        if (tokens_ < 1.0) return false;
        tokens_ -= 1.0;
        return true;
    }

  private:
    double capacity_;
    double per_second_;
    double tokens_;
    std::int64_t at_ms_;
};

}  // namespace veltra::server
