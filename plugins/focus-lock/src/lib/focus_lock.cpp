#include "focus_lock.hpp"

#include <chrono>

namespace veltra::focus_lock {
namespace {

using nlohmann::json;

host::CommandResult done(const std::optional<std::string>& error) {
    if (error) return host::CommandError{*error};
    return json(nullptr);
}

}  // namespace

FocusLock::FocusLock(LockWindow& window, Emit emit, WallClock now, StartThread start_thread)
    : window_(window),
      emit_(std::move(emit)),
      now_(std::move(now)),
      start_thread_(std::move(start_thread)) {}

FocusLock::~FocusLock() {
    set_unlocked();
    const std::lock_guard thread(thread_mutex_);
    if (watcher_.joinable()) watcher_.join();
}

std::vector<std::string> FocusLock::capabilities() const {
    if (!window_.can_lock()) return {};
    std::vector<std::string> found{capability_focus_lock};
    if (window_.can_block_capture()) found.emplace_back(capability_capture_block);
    return found;
}

bool FocusLock::locked() const {
    const std::lock_guard flags(flags_mutex_);
    return flags_.locked;
}

void FocusLock::set_unlocked() {
    const std::lock_guard flags(flags_mutex_);
    flags_.locked = false;
    flags_.lost = false;
    flags_.screens = false;
}

std::optional<std::string> FocusLock::lock() {
    if (!window_.can_lock()) return cannot_lock;
    {
        const std::lock_guard operation(operation_mutex_);
        {
            const std::lock_guard flags(flags_mutex_);
            // A second lock keeps the screens already reported during this lock.
            if (!flags_.locked) flags_.screens = false;
            flags_.locked = true;
            flags_.lost = false;
        }
        {
            const std::lock_guard timers(timers_mutex_);
            timers_ = {};
        }
        if (auto error = window_.apply_locked()) {
            // Half a lock is worse than none: the student could be stuck behind it.
            set_unlocked();
            static_cast<void>(window_.apply_release());
            return error;
        }
    }
    start_watcher();
    return std::nullopt;
}

std::optional<std::string> FocusLock::unlock() {
    const std::lock_guard operation(operation_mutex_);
    const bool was_locked = locked();
    set_unlocked();
    if (!was_locked) return std::nullopt;
    return window_.apply_release();
}

std::optional<std::string> FocusLock::set_capture_block(bool on) {
    {
        const std::lock_guard flags(flags_mutex_);
        if (flags_.capture == on) return std::nullopt;
        flags_.capture = on;
    }
    auto error = window_.exclude_from_capture(on);
    if (error) {
        // Whatever the failed call was for, the flag goes back to what the window may still
        // show, so that the next call tries again: a block that could not be lifted stays "on".
        const std::lock_guard flags(flags_mutex_);
        flags_.capture = !on;
    }
    return error;
}

void FocusLock::start_watcher() {
    if (watcher_running_.exchange(true)) return;
    const std::lock_guard thread(thread_mutex_);
    // A previous watcher that saw the window unlocked is ending (it found `watcher_running_`
    // taken by this lock), so joining it is short.
    if (watcher_.joinable()) watcher_.join();
    watcher_ = start_thread_([this] { watch_loop(); });
}

bool FocusLock::keep_watching_after_unlock() {
    watcher_running_ = false;
    // A lock that came in meanwhile either finds the flag free and starts its own watcher, or
    // finds it taken by this one, which then goes on.
    return locked() && !watcher_running_.exchange(true);
}

void FocusLock::watch_loop() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pass_ms));
        if (!locked() && !keep_watching_after_unlock()) return;
        watch_pass();
    }
}

void FocusLock::watch_pass() {
    check_screens();
    check_loss();
}

void FocusLock::check_screens() {
    const auto count = window_.monitor_count();
    if (!count || *count <= 0) return;
    bool newly_many = false;
    {
        const std::lock_guard flags(flags_mutex_);
        if (!flags_.locked) return;
        if (*count == 1) {
            flags_.screens = false;
        } else if (!flags_.screens) {
            flags_.screens = true;
            newly_many = true;
        }
    }
    if (newly_many) emit_(json{{"type", "screens"}, {"count", *count}, {"at", now_()}});
}

void FocusLock::check_loss() {
    const auto sample = window_.sample();
    if (!sample) return;
    const std::uint64_t now = now_();
    bool lost_now = false;
    {
        const std::lock_guard timers(timers_mutex_);
        lost_now = step_loss(timers_, *sample, now);
    }
    const char* cause = "SWITCHED_WINDOW";
    if (lost_now && window_.minimised().value_or(false)) cause = "LEFT_APP";

    enum class Change { none, lost, returned } change = Change::none;
    {
        const std::lock_guard flags(flags_mutex_);
        if (!flags_.locked) return;
        if (lost_now && !flags_.lost) {
            flags_.lost = true;
            change = Change::lost;
        } else if (!lost_now && flags_.lost) {
            flags_.lost = false;
            change = Change::returned;
        }
    }
    if (change == Change::lost) {
        emit_(json{{"type", "lost"}, {"cause", cause}, {"at", now}});
    } else if (change == Change::returned) {
        const std::lock_guard operation(operation_mutex_);
        if (!locked()) return;
        // The window manager may have moved other windows above ours while the student was away.
        static_cast<void>(window_.apply_locked());
        emit_(json{{"type", "returned"}, {"at", now}});
    }
}

void add_lock_commands(host::CommandTable& table, FocusLock& lock) {
    using host::Affinity;
    using host::CommandRequest;
    using host::CommandResult;
    table.add("plugin:focus-lock|capabilities",
              {Affinity::worker, [&lock](const CommandRequest&) {
                   return CommandResult(json(lock.capabilities()));
               }});
    table.add("plugin:focus-lock|lock",
              {Affinity::worker, [&lock](const CommandRequest&) { return done(lock.lock()); }});
    table.add("plugin:focus-lock|unlock",
              {Affinity::worker, [&lock](const CommandRequest&) { return done(lock.unlock()); }});
    table.add("plugin:focus-lock|set_capture_block",
              {Affinity::worker, [&lock](const CommandRequest& request) {
                   return done(lock.set_capture_block(request.boolean("on")));
               }});
}

}  // namespace veltra::focus_lock
