#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace veltra::host::desktop {

// Runs `work` on a short-lived thread with a stack of `stack_bytes` and waits for it.
// Returns false when such a thread cannot be created.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

// The machine's host name, or "" when it cannot be read.
std::string host_name();

// The path a desktop entry names to start `exe`. GLib looks an entry's program up before it
// turns "%%" back into "%", so it refuses an entry whose program path holds a "%"; such a
// program is named through a link in `link_folder` (made 0700), at a path without one.
// Returns "" when the link cannot be made.
std::string launchable_path(const std::string& exe, const std::string& link_folder);

// Makes this executable the user's handler of the deep-link schemes: a desktop entry in the
// user's applications folder, set as default for x-scheme-handler/<scheme>. Failures are
// ignored; the app works without it except for links clicked elsewhere.
void register_deep_link_schemes(const std::string& identifier, const std::string& product_name,
                                const std::vector<std::string>& schemes);

}  // namespace veltra::host::desktop
