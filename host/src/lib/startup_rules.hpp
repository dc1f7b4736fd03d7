#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::host {

// Name of the environment variable that carries extra web-view browser arguments.
inline constexpr const char* browser_args_variable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

// The value the variable must have for this process, given its current value (nullopt when
// unset). Makes the web view's screen-capture request pick the whole screen without a picker.
std::string browser_arguments(std::optional<std::string_view> current);

// The command-line arguments that are URLs of one of the given deep-link schemes, in order.
std::vector<std::string> deep_link_urls(const std::vector<std::string>& args,
                                        const std::vector<std::string>& schemes);

// Why the web view's renderer went away.
enum class RendererEnd {
    crashed,                // it exited on its own (a crash, a kill from outside)
    exceeded_memory_limit,  // the web view ended it for using too much memory
    ended_by_host,          // the host ended it itself (a hung renderer, then reloaded)
};

// Whether the page is reloaded after such an end, within the crash-reload limit: a renderer
// that crashed or was killed for its memory use exited; one the host ended was dealt with.
bool reloads_after(RendererEnd end);

// The Exec line of the desktop entry that opens deep links with the executable at `exe_path`:
// the path quoted for the entry's own rules (a "%" in it is written "%%"), then the URL.
std::string desktop_entry_exec(std::string_view exe_path);

// Decides whether a crashed or hung renderer may be reloaded: at most `max_reloads` reloads
// within any `window`. Time is passed in so that tests drive it.
class CrashReloadHistory {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds window{60};
    static constexpr std::size_t max_reloads = 3;

    // Records the reload and returns true when one is allowed at `now`.
    bool allow_reload(Clock::time_point now);

  private:
    std::vector<Clock::time_point> reloads_;
};

}  // namespace veltra::host
