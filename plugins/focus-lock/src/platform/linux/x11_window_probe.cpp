/*
 * Answers the focus watcher's questions about the locked window from the X server, over an Xlib
 * connection of its own. sample combines three readings: whether the active window belongs to this
 * process or hangs off the locked window as a dialog, whether a visible ordinary window above it
 * in stacking order overlaps it, and whether the pointer is on the monitor holding most of it;
 * minimised reads its iconic state. Public calls hold mutex_ across their whole sequence of
 * requests, and the private helpers run under it. Construction installs a process-wide error
 * handler and destruction puts the previous one back.
 */
#include "x11_window_probe.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace veltra::focus_lock::desktop {
namespace {

constexpr long iconic_state = 3;  // WM_STATE's IconicState

// The desktop's own surfaces and transient helpers: never a window the student went to.
constexpr std::array<const char*, 11> desktop_type_names{
    "_NET_WM_WINDOW_TYPE_DESKTOP",      "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",   "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_COMBO",        "_NET_WM_WINDOW_TYPE_DND",
    "_NET_WM_WINDOW_TYPE_MENU",         "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_UTILITY"};
// Bounds the walk along transient-for owners, so a cycle of owners cannot loop forever.
constexpr int max_owner_depth = 16;

// The X server reports errors through one handler for the whole process; errors on the probe's
// own connection (a window that vanished between two requests) are expected and ignored, the
// others go to the handler that was there before (GDK's).
Display* probe_display = nullptr;
XErrorHandler previous_handler = nullptr;

int ignore_probe_errors(Display* display, XErrorEvent* error) {
    if (display == probe_display) return 0;
    return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

// Overlap of two spans on one axis, in long so start plus length cannot overflow int: spans 0+100
// and 50+200 give 100 − 50 = 50, and disjoint spans give 0.
long overlap(int a_start, int a_length, int b_start, int b_length) {
    const long start = std::max(a_start, b_start);
    const long end =
        std::min(static_cast<long>(a_start) + a_length, static_cast<long>(b_start) + b_length);
    return std::max(0L, end - start);
}

// Squared distance to the rectangle's nearest pixel, zero inside; the right and bottom edges are
// the last pixels, so x 2000 against x 0, width 1920 gives dx = 2000 − 1919 = 81.
long distance_squared(const Rect& rect, int x, int y) {
    const long dx =
        x < rect.x ? rect.x - x : std::max(0L, static_cast<long>(x) - (rect.x + rect.width - 1));
    const long dy =
        y < rect.y ? rect.y - y : std::max(0L, static_cast<long>(y) - (rect.y + rect.height - 1));
    return dx * dx + dy * dy;
}

}  // namespace

// The strict comparison keeps the lowest index on a tie; no monitors give -1.
int monitor_at(const std::vector<Rect>& monitors, int x, int y) {
    int nearest = -1;
    long best = std::numeric_limits<long>::max();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const long d = distance_squared(monitors[i], x, y);
        if (d < best) {
            best = d;
            nearest = static_cast<int>(i);
        }
    }
    return nearest;
}

// The monitor sharing the largest area with the window; a window overlapping none falls back to
// the monitor nearest its centre, and no monitors give -1.
int monitor_of(const std::vector<Rect>& monitors, const Rect& window) {
    int largest = -1;
    long best = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i];
        const long area = overlap(m.x, m.width, window.x, window.width) *
                          overlap(m.y, m.height, window.y, window.height);
        if (area > best) {
            best = area;
            largest = static_cast<int>(i);
        }
    }
    if (largest >= 0) return largest;
    return monitor_at(monitors, window.x + window.width / 2, window.y + window.height / 2);
}

struct X11WindowProbe::Atoms {
    explicit Atoms(Display* display) {
        // only_if_exists is False, so a name the server has not seen yet is created instead of
        // coming back None.
        const auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
        active_window = atom("_NET_ACTIVE_WINDOW");
        client_list_stacking = atom("_NET_CLIENT_LIST_STACKING");
        supporting_wm_check = atom("_NET_SUPPORTING_WM_CHECK");
        supported = atom("_NET_SUPPORTED");
        wm_pid = atom("_NET_WM_PID");
        wm_state = atom("_NET_WM_STATE");
        wm_state_hidden = atom("_NET_WM_STATE_HIDDEN");
        icccm_state = atom("WM_STATE");
        window_type = atom("_NET_WM_WINDOW_TYPE");
        desktop_types.reserve(desktop_type_names.size());
        for (const char* name : desktop_type_names) desktop_types.push_back(atom(name));
    }

    Atom active_window = None;
    Atom client_list_stacking = None;
    Atom supporting_wm_check = None;
    Atom supported = None;
    Atom wm_pid = None;
    Atom wm_state = None;
    Atom wm_state_hidden = None;
    Atom icccm_state = None;
    Atom window_type = None;
    std::vector<Atom> desktop_types;
};

// A failed connection leaves display_ null, and each public call then answers false or nullopt.
X11WindowProbe::X11WindowProbe() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    root_ = DefaultRootWindow(display_);
    atoms_ = std::make_unique<Atoms>(display_);
    probe_display = display_;
    // probe_display is set before the handler goes in, so the first error on this connection is
    // already recognised.
    previous_handler = XSetErrorHandler(ignore_probe_errors);
}

X11WindowProbe::~X11WindowProbe() {
    if (display_ == nullptr) return;
    XSetErrorHandler(previous_handler);
    probe_display = nullptr;
    XCloseDisplay(display_);
}

std::vector<unsigned long> X11WindowProbe::property(Window window, Atom name, Atom type) const {
    Atom actual_type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Reads at most 4096 32-bit items without deleting the property, asking for the given type; a
    // wrong type, a missing property or another format leaves the result empty, and anything past
    // 4096 items is ignored.
    const int status = XGetWindowProperty(display_, window, name, 0, 4096, False, type,
                                          &actual_type, &format, &count, &remaining, &data);
    std::vector<unsigned long> values;
    if (status == Success && data != nullptr && format == 32) {
        // Format 32 properties arrive as an array of long, whatever the size of long.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data != nullptr) XFree(data);
    return values;
}

bool X11WindowProbe::ewmh_ready() {
    const std::lock_guard lock(mutex_);
    if (display_ == nullptr) return false;
    // The root's check property names a child window that must name itself too; a stale property
    // left by a window manager that has exited fails this second look.
    const auto check = property(root_, atoms_->supporting_wm_check, XA_WINDOW);
    if (check.empty()) return false;
    const auto self_check = property(check.front(), atoms_->supporting_wm_check, XA_WINDOW);
    if (self_check.empty() || self_check.front() != check.front()) return false;
    const auto supported = property(root_, atoms_->supported, XA_ATOM);
    const auto has = [&](Atom atom) {
        return std::find(supported.begin(), supported.end(), atom) != supported.end();
    };
    // These are the two root properties sample and is_covered read.
    return has(atoms_->active_window) && has(atoms_->client_list_stacking);
}

std::vector<Rect> X11WindowProbe::monitors() const {
    int count = 0;
    // True asks for active monitors only; their rectangles are in root coordinates.
    XRRMonitorInfo* infos = XRRGetMonitors(display_, root_, True, &count);
    std::vector<Rect> found;
    found.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        found.push_back({infos[i].x, infos[i].y, infos[i].width, infos[i].height});
    }
    if (infos != nullptr) XRRFreeMonitors(infos);
    return found;
}

std::optional<int> X11WindowProbe::monitor_count() {
    const std::lock_guard lock(mutex_);
    if (display_ == nullptr) return std::nullopt;
    return static_cast<int>(monitors().size());
}

std::optional<Rect> X11WindowProbe::root_rect(Window window) const {
    XWindowAttributes attributes{};
    // Fails for a window that has gone; the error handler keeps that silent.
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = 0;
    // The window's origin in root coordinates; width and height exclude the border.
    if (XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child) == 0) {
        return std::nullopt;
    }
    return Rect{x, y, attributes.width, attributes.height};
}

bool X11WindowProbe::is_ours(Window window, Window locked) const {
    const auto pid = property(window, atoms_->wm_pid, XA_CARDINAL);
    // A window reporting this process's pid through _NET_WM_PID counts as ours whoever owns it.
    if (!pid.empty() && pid.front() == static_cast<unsigned long>(getpid())) return true;
    // Dialogs owned by the locked window, directly or through other dialogs.
    Window current = window;
    // A dialog owned by a dialog owned by the locked window reaches it in two steps; a window with
    // no transient-for hint stops the walk and is not ours.
    for (int depth = 0; depth < max_owner_depth && current != None; ++depth) {
        if (current == locked) return true;
        Window owner = None;
        if (XGetTransientForHint(display_, current, &owner) == 0) break;
        current = owner;
    }
    return false;
}

bool X11WindowProbe::is_iconified(Window window) const {
    const auto states = property(window, atoms_->wm_state, XA_ATOM);
    const auto icccm = property(window, atoms_->icccm_state, atoms_->icccm_state);
    // Either the EWMH hidden state or an ICCCM WM_STATE whose first value is IconicState counts.
    return std::find(states.begin(), states.end(), atoms_->wm_state_hidden) != states.end() ||
           (!icccm.empty() && static_cast<long>(icccm.front()) == iconic_state);
}

bool X11WindowProbe::is_hidden(Window window) const {
    if (is_iconified(window)) return true;
    XWindowAttributes attributes{};
    // A window whose attributes can no longer be read counts as hidden, as does one that is not
    // viewable.
    return XGetWindowAttributes(display_, window, &attributes) == 0 ||
           attributes.map_state != IsViewable;
}

bool X11WindowProbe::is_desktop_surface(Window window) const {
    const auto types = property(window, atoms_->window_type, XA_ATOM);
    return std::any_of(types.begin(), types.end(), [&](unsigned long type) {
        const auto& skip = atoms_->desktop_types;
        return std::find(skip.begin(), skip.end(), type) != skip.end();
    });
}

bool X11WindowProbe::is_covered(Window locked) const {
    const auto ours = root_rect(locked);
    if (!ours) return false;
    const auto stacking = property(root_, atoms_->client_list_stacking, XA_WINDOW);
    // Bottom to top: walk down from the top until the locked window.
    for (auto it = stacking.rbegin(); it != stacking.rend() && *it != locked; ++it) {
        const Window window = *it;
        if (is_hidden(window) || is_ours(window, locked) || is_desktop_surface(window)) continue;
        const auto rect = root_rect(window);
        if (!rect) continue;
        // Both axes must overlap by at least one pixel; windows that only touch an edge do not
        // cover.
        if (overlap(rect->x, rect->width, ours->x, ours->width) > 0 &&
            overlap(rect->y, rect->height, ours->y, ours->height) > 0) {
            return true;
        }
    }
    return false;
}

bool X11WindowProbe::pointer_on_window_monitor(Window locked) const {
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int window_x = 0;
    int window_y = 0;
    unsigned int buttons = 0;
    if (XQueryPointer(display_, root_, &root, &child, &x, &y, &window_x, &window_y, &buttons) ==
        0) {
        // An unknown pointer or window position counts as on the window's monitor, so a failed
        // query never starts the pointer timer.
        return true;
    }
    const auto rect = root_rect(locked);
    if (!rect) return true;
    const auto screens = monitors();
    // With no monitors both sides are -1 and the pointer counts as on the window's monitor.
    return monitor_at(screens, x, y) == monitor_of(screens, *rect);
}

std::optional<WindowSample> X11WindowProbe::sample(Window locked) {
    const std::lock_guard lock(mutex_);
    if (display_ == nullptr || locked == None) return std::nullopt;
    const auto active = property(root_, atoms_->active_window, XA_WINDOW);
    // No active window, or None, counts as not ours.
    const bool foreground_ours =
        !active.empty() && active.front() != None && is_ours(active.front(), locked);
    return WindowSample{foreground_ours, is_covered(locked), pointer_on_window_monitor(locked)};
}

std::optional<bool> X11WindowProbe::minimised(Window locked) {
    const std::lock_guard lock(mutex_);
    if (display_ == nullptr || locked == None) return std::nullopt;
    return is_iconified(locked);
}

}  // namespace veltra::focus_lock::desktop
