#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "loss_timers.hpp"

namespace veltra::focus_lock::desktop {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Which monitor a point or a window is on, as Windows would pick it: the monitor containing the
// point (for a window, the one it overlaps most), else the nearest one. -1 without monitors.
int monitor_at(const std::vector<Rect>& monitors, int x, int y);
int monitor_of(const std::vector<Rect>& monitors, const Rect& window);

// Reads what the focus watcher needs from the X server on a connection of its own, so that the
// watcher never waits for the window's thread: the active window and the stacking order from an
// EWMH window manager, the monitors from RandR, the minimised state. Safe to call from any thread.
class X11WindowProbe {
  public:
    X11WindowProbe();
    X11WindowProbe(const X11WindowProbe&) = delete;
    X11WindowProbe& operator=(const X11WindowProbe&) = delete;
    ~X11WindowProbe();

    // An X server with an EWMH window manager that reports the active window and the stacking.
    bool ewmh_ready();
    std::optional<int> monitor_count();
    std::optional<WindowSample> sample(Window locked);
    std::optional<bool> minimised(Window locked);

  private:
    struct Atoms;

    [[nodiscard]] std::vector<unsigned long> property(Window window, Atom name, Atom type) const;
    [[nodiscard]] bool is_ours(Window window, Window locked) const;
    [[nodiscard]] bool is_iconified(Window window) const;
    [[nodiscard]] bool is_hidden(Window window) const;
    [[nodiscard]] bool is_desktop_surface(Window window) const;
    [[nodiscard]] bool is_covered(Window locked) const;
    [[nodiscard]] bool pointer_on_window_monitor(Window locked) const;
    [[nodiscard]] std::optional<Rect> root_rect(Window window) const;
    [[nodiscard]] std::vector<Rect> monitors() const;

    std::mutex mutex_;
    Display* display_ = nullptr;
    Window root_ = 0;
    std::unique_ptr<Atoms> atoms_;
};

}  // namespace veltra::focus_lock::desktop
