/*
 * Applies and releases the lock configuration of a GTK window under X11 and answers the watcher's
 * questions through an X11 probe. Configuration steps run on the window's thread through
 * on_window_thread, so callers on other threads block for up to five seconds. apply_locked records
 * the window's X id, which sample and minimised pass to the probe; until a lock has found the
 * window shown that id is 0 and both answer nullopt.
 */
#include "gtk_lock_window.hpp"

#include <gdk/gdkx.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace veltra::focus_lock::desktop {
namespace {

using Step = std::function<std::optional<std::string>()>;

constexpr const char* window_gone = "cửa sổ đã đóng";
constexpr const char* window_not_shown = "cửa sổ chưa hiện trên màn hình";
constexpr const char* window_not_answering = "cửa sổ không trả lời";
constexpr const char* capture_not_blockable =
    "máy này (X11) không giấu được nội dung cửa sổ khi chụp hoặc quay màn hình";
constexpr auto window_thread_patience = std::chrono::seconds(5);

// Runs `step` on the window's thread and waits for its answer. A window thread that does not
// answer in time (the app is ending) is an error rather than a hang.
std::optional<std::string> on_window_thread(Step step) {
    GMainContext* context = g_main_context_default();
    // On the owning thread the step runs at once; queuing it and waiting would block the very loop
    // that has to run it.
    if (g_main_context_is_owner(context) != FALSE) return step();
    struct Call {
        Step step;
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::optional<std::string> result;
    };
    // Call is shared: the queued callback holds its own shared_ptr copy, freed by the destroy
    // function, so Call outlives a caller that gave up after the timeout.
    auto call = std::make_shared<Call>();
    call->step = std::move(step);
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto& run = **static_cast<std::shared_ptr<Call>*>(data);
            auto result = run.step();
            {
                const std::lock_guard lock(run.mutex);
                run.result = std::move(result);
                run.done = true;
            }
            run.finished.notify_all();
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Call>(call),
        [](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
    std::unique_lock lock(call->mutex);
    // The predicate covers spurious wakeups and a notify sent before waiting starts; done is only
    // read under the mutex.
    if (!call->finished.wait_for(lock, window_thread_patience, [&] { return call->done; })) {
        return window_not_answering;
    }
    return call->result;
}

// The window manager's functions for the frame: everything but closing and minimising.
constexpr auto locked_functions =
    static_cast<GdkWMFunction>(GDK_FUNC_RESIZE | GDK_FUNC_MOVE | GDK_FUNC_MAXIMIZE);

GdkWindow* surface_of(GtkWindow* window) {
    return gtk_widget_get_window(GTK_WIDGET(window));
}

// Restore, full screen, keep above, no close button, no minimise function, keyboard focus. GTK
// reports no failure of its own; the steps that need the window on screen stop without it.
std::optional<std::string> apply_locked_configuration(GtkWindow* window) {
    gtk_window_deiconify(window);
    gtk_window_fullscreen(window);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_deletable(window, FALSE);
    GdkWindow* surface = surface_of(window);
    // The first four calls take effect without a surface; without one the function list and the
    // raise are skipped and the caller gets window_not_shown.
    if (surface == nullptr) return window_not_shown;
    gdk_window_set_functions(surface, locked_functions);
    gtk_window_present_with_time(window, gdk_x11_get_server_time(surface));
    return std::nullopt;
}

// Every release step is attempted.
std::optional<std::string> apply_release_configuration(GtkWindow* window) {
    gtk_window_unfullscreen(window);
    gtk_window_set_keep_above(window, FALSE);
    gtk_window_set_deletable(window, TRUE);
    GdkWindow* surface = surface_of(window);
    if (surface == nullptr) return window_not_shown;
    // GDK_FUNC_ALL gives back the closing and minimising that locking removed.
    gdk_window_set_functions(surface, GDK_FUNC_ALL);
    return std::nullopt;
}

}  // namespace

GtkLockWindow::GtkLockWindow(std::function<GtkWindow*()> window)
    : window_(std::move(window)), x11_(GDK_IS_X11_DISPLAY(gdk_display_get_default())) {}

bool GtkLockWindow::can_lock() {
    // Locking needs an X11 display and a window manager that publishes the active window and the
    // stacking order, the two root properties the watcher reads.
    return x11_ && probe_.ewmh_ready();
}

std::optional<std::string> GtkLockWindow::apply_locked() {
    return on_window_thread([this]() -> std::optional<std::string> {
        GtkWindow* window = window_();
        if (window == nullptr) return window_gone;
        // Recorded before configuring, and only when the surface exists; the atomic lets the
        // watcher read it from its own thread.
        if (GdkWindow* surface = surface_of(window)) locked_xid_ = gdk_x11_window_get_xid(surface);
        return apply_locked_configuration(window);
    });
}

std::optional<std::string> GtkLockWindow::apply_release() {
    return on_window_thread([this]() -> std::optional<std::string> {
        GtkWindow* window = window_();
        if (window == nullptr) return window_gone;
        return apply_release_configuration(window);
    });
}

std::optional<std::string> GtkLockWindow::exclude_from_capture(bool) {
    // The argument is ignored: turning the block on or off answers the same error.
    return capture_not_blockable;
}

std::optional<int> GtkLockWindow::monitor_count() {
    return probe_.monitor_count();
}

std::optional<WindowSample> GtkLockWindow::sample() {
    return probe_.sample(locked_xid_);
}

std::optional<bool> GtkLockWindow::minimised() {
    return probe_.minimised(locked_xid_);
}

}  // namespace veltra::focus_lock::desktop
