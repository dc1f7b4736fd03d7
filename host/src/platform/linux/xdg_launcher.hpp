#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform_services.hpp"

namespace veltra::host::desktop {

// A page of a desktop settings application: the program, its page argument, and the desktop
// entry through which the program announces that page (empty: the program alone tells).
struct SettingsPage {
    std::string program;
    std::string panel;
    std::string entry;
};

// The first of the known settings pages for `page`, best match first, that `available` finds
// installed; none when no settings application offers one.
std::optional<SettingsPage> settings_page_for(
    PrivacyPage page, const std::function<bool(const SettingsPage&)>& available);

// Opens links with the desktop's default handler (through GIO, as the desktop itself does) and
// the privacy or sound page of the desktop's settings application, whichever is installed.
class XdgLauncher final : public DesktopLauncher {
  public:
    std::optional<OsError> open_in_browser(const std::string& url) override;
    std::optional<OsError> open_privacy_settings(PrivacyPage page) override;
};

}  // namespace veltra::host::desktop
