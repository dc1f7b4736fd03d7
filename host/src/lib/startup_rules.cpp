/*
 * Pure rules the host applies at start-up and when its renderer fails: the web view's
 * browser-argument string, the deep-link URLs among command-line arguments, the crash-reload limit
 * and the Exec line of the desktop entry. None of these functions touches the process or the file
 * system. Callers pass in the environment value, the arguments, the time or the path, and act on
 * the result.
 */
#include "startup_rules.hpp"

#include <algorithm>

#include "unicode_text.hpp"

namespace veltra::host {

using namespace veltra::text;

std::string browser_arguments(std::optional<std::string_view> current) {
    constexpr std::string_view capture_flag = "--auto-select-desktop-capture-source";
    constexpr std::string_view default_base =
        "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
    // Whitespace is trimmed as Unicode text, not as bytes; an unset variable becomes the empty
    // string.
    std::string trimmed = current ? encode_utf8(trim(decode_utf8(*current))) : std::string();
    // Any mention of the capture flag counts as already set, so the value is kept unchanged and a
    // second flag is never appended.
    if (trimmed.find(capture_flag) != std::string::npos) return trimmed;
    // Example: when unset, the result is the default feature list, a space, then the flag with
    // `="Entire screen"`. A non-empty value of the user's replaces only that default list.
    const std::string base = trimmed.empty() ? std::string(default_base) : trimmed;
    return base + " " + std::string(capture_flag) + "=\"Entire screen\"";
}

std::vector<std::string> deep_link_urls(const std::vector<std::string>& args,
                                        const std::vector<std::string>& schemes) {
    std::vector<std::string> urls;
    for (const auto& arg : args) {
        const auto text = decode_utf8(arg);
        const bool has_space = std::any_of(text.begin(), text.end(), [](char32_t c) {
            return is_white_space(c) || is_control(c);
        });
        if (has_space) continue;
        const bool of_scheme = std::any_of(schemes.begin(), schemes.end(), [&](const auto& s) {
            // Something must follow the colon: with s = "app", "app:" is skipped while "APP:x"
            // passes, since the prefix test ignores ASCII case.
            return starts_with_ascii_ci(text, s + ":") && text.size() > s.size() + 1;
        });
        if (of_scheme) urls.push_back(arg);
    }
    return urls;
}

bool CrashReloadHistory::allow_reload(Clock::time_point now) {
    // Old entries are dropped first. With three reloads at 0, 10 and 20 s, one at 50 s is refused
    // and not recorded, while one at 60 s is allowed because the first has aged out.
    std::erase_if(reloads_, [&](Clock::time_point at) { return now - at >= window; });
    if (reloads_.size() >= max_reloads) return false;
    reloads_.push_back(now);
    return true;
}

bool reloads_after(RendererEnd end) {
    switch (end) {
        case RendererEnd::crashed:
        case RendererEnd::exceeded_memory_limit:
            return true;
        case RendererEnd::ended_by_host:
            return false;
    }
    // Reached only for a value outside the enum's named cases.
    return false;
}

std::string desktop_entry_exec(std::string_view exe_path) {
    // Quoted as an Exec argument: ", `, $ and \ take a backslash; "%" starts a field code, so
    // a literal one is doubled.
    std::string argument = "\"";
    for (const char c : exe_path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
        if (c == '%') argument += '%';
        argument += c;
    }
    argument += '"';
    // The key's value is a string of the entry, which escapes each backslash once more.
    std::string value;
    for (const char c : argument) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value + " %u";
}

}  // namespace veltra::host
