#pragma once

#include "platform_services.hpp"

namespace veltra::host::desktop {

// Opens links with the desktop's URL handler (xdg-open) and the privacy or sound page of the
// desktop's settings application, whichever of the known ones is installed.
class XdgLauncher final : public DesktopLauncher {
  public:
    std::optional<OsError> open_in_browser(const std::string& url) override;
    std::optional<OsError> open_privacy_settings(PrivacyPage page) override;
};

}  // namespace veltra::host::desktop
