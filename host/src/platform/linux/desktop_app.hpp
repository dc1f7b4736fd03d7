#pragma once

#include "app_config.hpp"

namespace veltra::host::desktop {

// Runs the app: single instance (a second launch hands its command line to the first and
// exits 0), the main window with the web view, the command bridge and the start-up hook.
// Returns the process exit code.
int run_app(AppConfig config, int argc, char** argv);

}  // namespace veltra::host::desktop
