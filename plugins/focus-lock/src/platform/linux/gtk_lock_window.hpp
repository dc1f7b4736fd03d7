#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <functional>

#include "focus_lock.hpp"
#include "x11_window_probe.hpp"

namespace veltra::focus_lock::desktop {

// The lock on GTK under X11: the window's configurations are applied on the window's thread (any
// caller waits for them there); the watcher reads the X server through a probe of its own. X11
// offers no way to keep a window's content out of screenshots, so the capture block is not
// offered. Create it on the window's thread.
class GtkLockWindow final : public LockWindow {
  public:
    // `window` is asked on the window's thread; null once the window is gone.
    explicit GtkLockWindow(std::function<GtkWindow*()> window);

    bool can_lock() override;
    bool can_block_capture() override { return false; }
    std::optional<std::string> apply_locked() override;
    std::optional<std::string> apply_release() override;
    std::optional<std::string> exclude_from_capture(bool on) override;
    std::optional<int> monitor_count() override;
    std::optional<WindowSample> sample() override;
    std::optional<bool> minimised() override;

  private:
    std::function<GtkWindow*()> window_;
    bool x11_ = false;
    X11WindowProbe probe_;
    std::atomic<unsigned long> locked_xid_{0};
};

}  // namespace veltra::focus_lock::desktop
