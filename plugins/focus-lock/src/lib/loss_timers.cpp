#include "loss_timers.hpp"

namespace veltra::focus_lock {
namespace {

// Starts the timer while the condition is seen, clears it when not; true once it has lasted.
bool lasted(std::optional<std::uint64_t>& since, bool seen, std::uint64_t now_ms,
            std::uint64_t limit_ms) {
    if (!seen) {
        since.reset();
        return false;
    }
    if (!since) {
        since = now_ms;
        return false;
    }
    const std::uint64_t elapsed = now_ms > *since ? now_ms - *since : 0;
    return elapsed >= limit_ms;
}

}  // namespace

bool step_loss(LossTimers& timers, const WindowSample& sample, std::uint64_t now_ms) {
    const bool away = lasted(timers.away_since, !sample.foreground_ours, now_ms, away_ms);
    const bool covered = lasted(timers.covered_since, sample.covered, now_ms, covered_ms);
    const bool pointer_away = lasted(timers.pointer_away_since, !sample.pointer_on_window_monitor,
                                     now_ms, pointer_away_ms);
    return away || covered || pointer_away;
}

}  // namespace veltra::focus_lock
