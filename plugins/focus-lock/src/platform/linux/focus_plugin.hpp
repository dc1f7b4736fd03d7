#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "focus_lock.hpp"
#include "focus_outbox.hpp"
#include "gtk_lock_window.hpp"

namespace veltra::focus_lock::desktop {

// The focus-lock plugin of the Linux host: the lock of the main window, its watcher and the
// focus outbox in `data_folder`. Create it on the window's thread.
class FocusPlugin {
  public:
    // `emit` is called on the window's thread with each "focus-lock://changed" payload.
    FocusPlugin(std::function<GtkWindow*()> window, const std::filesystem::path& data_folder,
                host::StableStorage& storage, std::function<void(const nlohmann::json&)> emit);

    void add_commands(host::CommandTable& table);
    [[nodiscard]] bool locked() const { return lock_.locked(); }
    // The page behind a locked window died for good: nobody is left to unlock it, so the host
    // does, without making the window's thread wait.
    void release_for_dead_page();

  private:
    std::function<void(const nlohmann::json&)> emit_;
    GtkLockWindow window_;
    FocusLock lock_;
    FocusOutbox outbox_;
};

}  // namespace veltra::focus_lock::desktop
