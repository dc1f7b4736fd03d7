#pragma once

#include <string>

#include "platform_services.hpp"

namespace veltra::host::desktop {

// Secrets in the Secret Service (GNOME Keyring, KWallet…): one item per secret, filed under the
// application identifier as service and the secret's name as account, labelled
// "<name>.<identifier>", in the default (persistent) collection.
class LibsecretStore final : public CredentialStore {
  public:
    explicit LibsecretStore(std::string identifier);
    std::variant<std::optional<std::string>, OsError> read(const std::string& name) override;
    std::optional<OsError> write(const std::string& name, const std::string& value) override;
    std::optional<OsError> remove(const std::string& name) override;

  private:
    std::string identifier_;
};

}  // namespace veltra::host::desktop
