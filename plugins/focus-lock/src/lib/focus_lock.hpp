#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge.hpp"
#include "loss_timers.hpp"

namespace veltra::focus_lock {

inline constexpr const char* capability_focus_lock = "FOCUS_LOCK";
inline constexpr const char* capability_capture_block = "CAPTURE_BLOCK";
inline constexpr const char* cannot_lock = "nền tảng này chưa khoá được";
inline constexpr const char* changed_event = "focus-lock://changed";

// The window system's side of the lock. Errors are the window system's own texts.
class LockWindow {
  public:
    virtual ~LockWindow() = default;

    // Whether this machine can hold the window in front and see when it is left.
    virtual bool can_lock() = 0;
    // Whether the window's content can really be kept out of screenshots and recordings.
    virtual bool can_block_capture() = 0;

    // Restore, full screen, keep above, no close button, no minimise function, keyboard focus:
    // in this order, stopping at the first error.
    virtual std::optional<std::string> apply_locked() = 0;
    // Every release step is attempted; the first error is returned.
    virtual std::optional<std::string> apply_release() = 0;
    virtual std::optional<std::string> exclude_from_capture(bool on) = 0;

    // What the watcher reads; none of these may wait for the window's thread.
    virtual std::optional<int> monitor_count() = 0;
    // nullopt when the window cannot be reached this pass.
    virtual std::optional<WindowSample> sample() = 0;
    virtual std::optional<bool> minimised() = 0;
};

// The focus lock of the one window: its flags, the loss timers and the watcher thread that
// reports through `emit` when the student leaves and comes back.
class FocusLock {
  public:
    using WallClock = std::function<std::uint64_t()>;                 // Unix milliseconds
    using Emit = std::function<void(const nlohmann::json& payload)>;  // "focus-lock://changed"
    using StartThread = std::function<std::thread(std::function<void()> body)>;

    static constexpr std::uint64_t pass_ms = 500;

    FocusLock(LockWindow& window, Emit emit, WallClock now, StartThread start_thread);
    FocusLock(const FocusLock&) = delete;
    FocusLock& operator=(const FocusLock&) = delete;
    ~FocusLock();

    [[nodiscard]] std::vector<std::string> capabilities() const;
    std::optional<std::string> lock();
    std::optional<std::string> unlock();
    std::optional<std::string> set_capture_block(bool on);
    [[nodiscard]] bool locked() const;

    // One pass of the watcher, without its pause: screens, then leaving and coming back.
    void watch_pass();

  private:
    struct Flags {
        bool locked = false;
        bool lost = false;
        bool capture = false;
        bool screens = false;
    };

    void start_watcher();
    void watch_loop();
    // True when the watcher should keep going after finding the window unlocked.
    bool keep_watching_after_unlock();
    void check_screens();
    void check_loss();
    void set_unlocked();

    LockWindow& window_;
    Emit emit_;
    WallClock now_;
    StartThread start_thread_;

    mutable std::mutex flags_mutex_;
    Flags flags_;
    std::mutex timers_mutex_;
    LossTimers timers_;
    std::mutex operation_mutex_;  // lock, unlock and the watcher's re-lock, one at a time
    std::atomic<bool> watcher_running_{false};
    std::mutex thread_mutex_;
    std::thread watcher_;
};

// lock, unlock, capabilities and set_capture_block under "plugin:focus-lock|".
void add_lock_commands(host::CommandTable& table, FocusLock& lock);

}  // namespace veltra::focus_lock
