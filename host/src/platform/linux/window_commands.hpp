#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "bridge.hpp"

namespace veltra::host::desktop {

// The window facility offered to the page: read-only queries, the title and destroy.
// `window` answers the main window, or null once it is gone.
void add_window_commands(CommandTable& table, const std::function<GtkWindow*()>& window);

}  // namespace veltra::host::desktop
