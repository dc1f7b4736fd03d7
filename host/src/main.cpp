/*
 * Process entry point. It fixes the web view's browser-argument variable, builds the app
 * configuration on a thread with an 8 MiB stack, then hands the configuration and the command line
 * to the desktop app and returns its exit status.
 */
#include <cstdio>
#include <cstdlib>

#include "app_config.hpp"
#include "desktop_app.hpp"
#include "desktop_integration.hpp"
#include "startup_rules.hpp"

namespace {

[[noreturn]] void fatal(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::exit(EXIT_FAILURE);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace veltra::host;

    const char* browser_args = std::getenv(browser_args_variable);
    const auto args = browser_arguments(browser_args ? std::optional<std::string_view>(browser_args)
                                                     : std::nullopt);
    // Overwrites any existing value; done before the app starts.
    setenv(browser_args_variable, args.c_str(), 1);

    // The record is large; it is built on a thread of its own with a roomy stack.
    AppConfig config;
    constexpr std::size_t config_stack_bytes = std::size_t{8} * 1024 * 1024;
    if (!desktop::run_on_thread_with_stack(config_stack_bytes,
                                           [&config] { config = build_app_config(); })) {
        fatal("unable to create thread with 8MiB stack");
    }
    return desktop::run_app(std::move(config), argc, argv);
}
