#pragma once

#include <cstdint>
#include <optional>

namespace veltra::focus_lock {

// What one pass of the watcher sees of the locked window.
struct WindowSample {
    bool foreground_ours = true;
    bool covered = false;
    bool pointer_on_window_monitor = true;
};

// Since when each way of leaving the window has been seen, in wall-clock Unix milliseconds.
struct LossTimers {
    std::optional<std::uint64_t> away_since;
    std::optional<std::uint64_t> covered_since;
    std::optional<std::uint64_t> pointer_away_since;
};

inline constexpr std::uint64_t away_ms = 800;
inline constexpr std::uint64_t covered_ms = 800;
inline constexpr std::uint64_t pointer_away_ms = 1500;

// Advances the timers by one pass at `now_ms` and says whether the student counts as gone: a
// condition holds once it has lasted its time, measured from the first pass that saw it. A clock
// that went backwards counts as no time elapsed.
bool step_loss(LossTimers& timers, const WindowSample& sample, std::uint64_t now_ms);

}  // namespace veltra::focus_lock
