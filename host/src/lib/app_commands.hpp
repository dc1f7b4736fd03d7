#pragma once

#include "bridge.hpp"
#include "platform_services.hpp"

namespace veltra::host {

struct AppServices {
    CredentialStore& secrets;
    DesktopLauncher& launcher;
    HostPlatform platform;
};

// Adds the machine, link, settings, screen-share and secret commands to the table. The
// services must outlive the table.
void add_app_commands(CommandTable& table, AppServices& services);

}  // namespace veltra::host
