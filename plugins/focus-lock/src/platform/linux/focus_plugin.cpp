/*
 * Assembles the Linux focus-lock plugin: a GTK lock window, the FocusLock that drives it and a
 * FocusOutbox in the data folder, both on the system wall clock, and registers their commands on
 * one table. Watcher events are posted to the GLib main loop so emit runs on the window's thread.
 */
#include "focus_plugin.hpp"

#include <chrono>
#include <thread>

namespace veltra::focus_lock::desktop {
namespace {

// Milliseconds since the Unix epoch from system_clock, the time the outbox stamps and ages items
// by.
std::uint64_t wall_clock_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

}  // namespace

FocusPlugin::FocusPlugin(std::function<GtkWindow*()> window,
                         const std::filesystem::path& data_folder, host::StableStorage& storage,
                         std::function<void(const nlohmann::json&)> emit)
    : emit_(std::move(emit)),
      window_(std::move(window)),
      lock_(
          window_,
          // The watcher's events reach the page from the window's thread.
          [this](const nlohmann::json& payload) {
              // Each payload is copied into a heap pair that GLib owns; the destroy function frees
              // it after the one-shot callback returns G_SOURCE_REMOVE.
              g_idle_add_full(
                  G_PRIORITY_DEFAULT,
                  [](gpointer data) -> gboolean {
                      auto* event = static_cast<std::pair<FocusPlugin*, nlohmann::json>*>(data);
                      event->first->emit_(event->second);
                      return G_SOURCE_REMOVE;
                  },
                  new std::pair<FocusPlugin*, nlohmann::json>(this, payload),
                  [](gpointer data) {
                      delete static_cast<std::pair<FocusPlugin*, nlohmann::json>*>(data);
                  });
          },
          wall_clock_ms, [](std::function<void()> body) { return std::thread(std::move(body)); }),
      outbox_(data_folder / FocusOutbox::file_name, storage, wall_clock_ms) {}

void FocusPlugin::add_commands(host::CommandTable& table) {
    add_lock_commands(table, lock_);
    add_outbox_commands(table, outbox_);
}

void FocusPlugin::release_for_dead_page() {
    // Releasing waits for the window's thread, which is the caller here.
    std::thread([this] { static_cast<void>(lock_.unlock()); }).detach();
}

}  // namespace veltra::focus_lock::desktop
