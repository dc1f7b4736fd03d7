#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "command_rules.hpp"

namespace veltra::host {

// Failure text passed through from the operating system.
struct OsError {
    std::string message;
};

// The operating system's credential store, holding the app's secrets under one service name.
class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    virtual std::variant<std::optional<std::string>, OsError> read(const std::string& name) = 0;
    // `value` may be wiped by the caller as soon as this returns.
    virtual std::optional<OsError> write(const std::string& name, const std::string& value) = 0;
    // Removing a secret that does not exist succeeds.
    virtual std::optional<OsError> remove(const std::string& name) = 0;
};

// Hands things to other programs of the desktop without waiting for them.
class DesktopLauncher {
  public:
    virtual ~DesktopLauncher() = default;
    virtual std::optional<OsError> open_in_browser(const std::string& url) = 0;
    // nullopt when the page was opened; the error when it could not be.
    virtual std::optional<OsError> open_privacy_settings(PrivacyPage page) = 0;
};

struct HostPlatform {
    std::string platform_name;  // "windows", "macos" or "linux"
    std::string raw_computer_name;
};

}  // namespace veltra::host
