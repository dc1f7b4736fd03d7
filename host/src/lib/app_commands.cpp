/*
 * Registers the app's device, link, settings-page, share-surface and secret-store commands in a
 * CommandTable, each run on a worker thread with one AppServices bound by reference. Each handler
 * checks its request fields with a validator first, returning a named error on rejection; handlers
 * that call a service turn an OsError into a CommandError carrying its message and return JSON
 * null for a plain success.
 */
#include "app_commands.hpp"

#include <sodium.h>

namespace veltra::host {
namespace {

// Shared result shape for write-style commands: the failure's message, or JSON null.
CommandResult done(const std::optional<OsError>& failure) {
    if (failure) return CommandError{failure->message};
    return nlohmann::json(nullptr);
}

CommandResult device_info(const AppServices& services) {
    return nlohmann::json{{"platform", services.platform.platform_name},
                          {"name", device_label(services.platform.raw_computer_name)}};
}

CommandResult open_link(AppServices& services, const CommandRequest& request) {
    const auto& url = request.string("url");
    // Checked before anything is launched; a rejected URL never reaches the browser.
    if (!is_openable_link(url)) return CommandError{errors::invalid_link};
    return done(services.launcher.open_in_browser(url));
}

CommandResult open_privacy_settings(AppServices& services, const CommandRequest& request) {
    const auto page = privacy_page_of(request.string("which"));
    // An unknown "which" name has no page and reports settings_unavailable.
    if (!page) return CommandError{errors::settings_unavailable};
    return done(services.launcher.open_privacy_settings(*page));
}

// Only validates the surface name; nothing is called.
CommandResult share_surface(const CommandRequest& request) {
    if (!is_share_surface(request.string("surface"))) {
        return CommandError{errors::invalid_share_surface};
    }
    return nlohmann::json(nullptr);
}

CommandResult secret_get(AppServices& services, const CommandRequest& request) {
    const auto& name = request.string("name");
    if (!is_secret_name(name)) return CommandError{errors::invalid_secret_name};
    auto read = services.secrets.read(name);
    if (auto* failure = std::get_if<OsError>(&read)) return CommandError{failure->message};
    auto& value = std::get<std::optional<std::string>>(read);
    // A missing secret is a success with null, distinct from a read error.
    if (!value) return nlohmann::json(nullptr);
    nlohmann::json result = *value;
    // The read copy is wiped after the JSON copy is made; the returned JSON still holds the value.
    sodium_memzero(value->data(), value->size());
    return result;
}

CommandResult secret_set(AppServices& services, const CommandRequest& request) {
    // The value is checked before the name, so an oversized value is reported as such.
    const auto& name = request.string("name");
    const auto& value = request.string("value");
    if (!is_secret_value(value)) return CommandError{errors::invalid_value};
    if (!is_secret_name(name)) return CommandError{errors::invalid_secret_name};
    return done(services.secrets.write(name, value));
}

CommandResult secret_delete(AppServices& services, const CommandRequest& request) {
    const auto& name = request.string("name");
    if (!is_secret_name(name)) return CommandError{errors::invalid_secret_name};
    return done(services.secrets.remove(name));
}

}  // namespace

void add_app_commands(CommandTable& table, AppServices& services) {
    // Wraps a (services, request) handler as a worker Command; services is captured by reference,
    // so it must outlive the table.
    auto worker = [&services](auto handler) {
        return Command{Affinity::worker, [&services, handler](const CommandRequest& request) {
                           return handler(services, request);
                       }};
    };
    // The lambdas adapt handlers that need only one of the two arguments.
    table.add("device_info",
              worker([](AppServices& s, const CommandRequest&) { return device_info(s); }));
    table.add("open_link", worker(open_link));
    table.add("open_privacy_settings", worker(open_privacy_settings));
    table.add("share_surface",
              worker([](AppServices&, const CommandRequest& r) { return share_surface(r); }));
    table.add("secret_get", worker(secret_get));
    table.add("secret_set", worker(secret_set));
    table.add("secret_delete", worker(secret_delete));
}

}  // namespace veltra::host
