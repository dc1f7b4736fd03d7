/*
 * Keeps named secrets in the Secret Service through libsecret's synchronous password calls, with
 * every item keyed by the two attributes of one shared schema. read, write and remove all pass the
 * store's identifier as service and the secret's name as account. An item written by write is
 * therefore found again by read and cleared by remove. Any GError becomes an OsError through one
 * helper that takes ownership of it and frees it.
 */
#include "libsecret_store.hpp"

#include <libsecret/secret.h>

#include "gobject_ptr.hpp"

namespace veltra::host::desktop {
namespace {

// Built once as a function-local static, so the returned pointer stays valid for the whole
// process. DONT_MATCH_NAME makes lookups and clears match on the attributes alone. The entry with
// a null name ends the attribute list.
const SecretSchema* schema() {
    static const SecretSchema the_schema = {"vn.veltra.Secret",
                                            SECRET_SCHEMA_DONT_MATCH_NAME,
                                            {
                                                {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                                {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                                {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            },
                                            0,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr};
    return &the_schema;
}

// Takes ownership of `error` so it is freed on every path. A null error still yields an OsError,
// carrying the fixed fallback message.
OsError os_error(GError* error) {
    GErrorPtr owned(error);
    return OsError{owned ? owned->message : "kho bí mật gặp lỗi"};
}

}  // namespace

LibsecretStore::LibsecretStore(std::string identifier) : identifier_(std::move(identifier)) {}

std::variant<std::optional<std::string>, OsError> LibsecretStore::read(const std::string& name) {
    GError* error = nullptr;
    gchar* value =
        secret_password_lookup_sync(schema(), nullptr, &error, "service", identifier_.c_str(),
                                    "account", name.c_str(), nullptr);
    // The error is checked before the value, so a failed lookup is reported as a failure rather
    // than as a missing secret.
    if (error != nullptr) return os_error(error);
    // No matching item is not an error: the caller gets an empty optional.
    if (value == nullptr) return std::optional<std::string>();
    // The text is copied into the std::string before libsecret's buffer is freed on the next line.
    std::optional<std::string> result(value);
    secret_password_free(value);  // wipes the copy libsecret handed out
    return result;
}

std::optional<OsError> LibsecretStore::write(const std::string& name, const std::string& value) {
    GError* error = nullptr;
    // The label is only what the keyring shows. For example, name "session-token" and identifier
    // "vn.app" give "session-token.vn.app", while lookups go by the attributes.
    const std::string label = name + "." + identifier_;
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                               nullptr, &error, "service", identifier_.c_str(), "account",
                               name.c_str(), nullptr);
    if (error != nullptr) return os_error(error);
    return std::nullopt;
}

std::optional<OsError> LibsecretStore::remove(const std::string& name) {
    GError* error = nullptr;
    // Only the GError is checked, not the returned flag, so clearing a name that has no item
    // counts as success.
    secret_password_clear_sync(schema(), nullptr, &error, "service", identifier_.c_str(), "account",
                               name.c_str(), nullptr);
    if (error != nullptr) return os_error(error);
    return std::nullopt;
}

}  // namespace veltra::host::desktop
