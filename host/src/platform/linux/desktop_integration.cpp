/*
 * Provides Linux desktop helpers: running a job on a joined thread with a chosen stack size,
 * reading the host name, and making the running executable the user's default handler for
 * deep-link schemes. Registration finds the executable through /proc/self/exe and writes a desktop
 * entry into the user's applications folder. It then asks GIO to make that entry the default for
 * each x-scheme-handler type, and any failing step silently ends the rest.
 */
#include "desktop_integration.hpp"

#include <gio/gdesktopappinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <climits>

#include "gobject_ptr.hpp"
#include "startup_rules.hpp"

namespace veltra::host::desktop {
namespace {

// The std::function arrives through void*. It stays alive because run_on_thread_with_stack joins
// before returning.
void* run_work(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

std::string executable_path() {
    // An unreadable link gives null here, which becomes the empty string that stops registration.
    GCharPtr path(g_file_read_link("/proc/self/exe", nullptr));
    return path ? path.get() : "";
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_t thread;
    // The && short-circuits, so no thread is started when the stack size is rejected.
    const bool started = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                         pthread_create(&thread, &attributes, run_work,
                                        const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attributes);
    // Joining makes the call synchronous, which keeps the borrowed `work` alive for run_work.
    if (started) pthread_join(thread, nullptr);
    return started;
}

std::string host_name() {
    std::array<char, HOST_NAME_MAX + 1> name{};
    // Passing one byte less than the buffer keeps its last zero byte untouched, so the name stays
    // terminated even if gethostname truncates.
    if (gethostname(name.data(), name.size() - 1) != 0) return "";
    return name.data();
}

void register_deep_link_schemes(const std::string& identifier, const std::string& product_name,
                                const std::vector<std::string>& schemes) {
    const std::string exe = executable_path();
    if (exe.empty() || schemes.empty()) return;
    std::string mime_types;
    // For schemes {"veltra", "vs"} this builds "x-scheme-handler/veltra;x-scheme-handler/vs;".
    for (const auto& scheme : schemes) mime_types += "x-scheme-handler/" + scheme + ";";
    const std::string entry = "[Desktop Entry]\nType=Application\nName=" + product_name +
                              "\nExec=" + desktop_entry_exec(exe) +
                              "\nTerminal=false\nMimeType=" + mime_types + "\n";

    GCharPtr folder(g_build_filename(g_get_user_data_dir(), "applications", nullptr));
    GCharPtr file(g_build_filename(folder.get(), (identifier + ".desktop").c_str(), nullptr));
    // The mode 0700 applies only to folders created here.
    if (g_mkdir_with_parents(folder.get(), 0700) != 0) return;
    if (!g_file_set_contents(file.get(), entry.c_str(), static_cast<gssize>(entry.size()),
                             nullptr)) {
        return;
    }
    GObjectPtr<GDesktopAppInfo> app(g_desktop_app_info_new_from_filename(file.get()));
    if (!app) return;
    for (const auto& scheme : schemes) {
        const std::string type = "x-scheme-handler/" + scheme;
        // The first scheme that cannot be set stops the loop; schemes set before it stay set.
        if (!g_app_info_set_as_default_for_type(G_APP_INFO(app.get()), type.c_str(), nullptr)) {
            return;
        }
    }
}

}  // namespace veltra::host::desktop
