/*
 * Validation and normalisation rules for host commands, working on Unicode code points through the
 * text helpers so that trimming, control-character checks and the length limit count characters
 * rather than bytes. device_label and raw_computer_name derive the machine's display name; the
 * remaining functions accept, refuse or map values sent by the page.
 */
#include "command_rules.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "unicode_text.hpp"

namespace veltra::host {

using namespace veltra::text;
namespace {

// Counted in code points, after control characters are dropped.
constexpr std::size_t device_name_max_chars = 60;
constexpr std::string_view fallback_device_name = "Máy tính";
constexpr std::array<std::string_view, 3> windows_default_prefixes{"DESKTOP-", "LAPTOP-", "WIN-"};

bool is_ascii_alnum(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// True for names that Windows generates itself (DESKTOP-7QK2M1 and the like).
bool is_windows_default_name(std::u32string_view name) {
    // The first matching prefix decides: "DESKTOP-" with nothing after it, or "WIN-A.B", is not a
    // default name.
    for (auto prefix : windows_default_prefixes) {
        if (!starts_with_ascii_ci(name, prefix)) continue;
        const auto rest = name.substr(prefix.size());
        return !rest.empty() && std::all_of(rest.begin(), rest.end(), is_ascii_alnum);
    }
    return false;
}

}  // namespace

std::string device_label(std::string_view raw_name) {
    const std::u32string raw = decode_utf8(raw_name);
    // After the outer trim, trailing ".local" suffixes are removed repeatedly and
    // case-insensitively, e.g. "Lab-PC.local.LOCAL" becomes "Lab-PC".
    std::u32string decoded(trim(raw));
    while (ends_with_ascii_ci(decoded, ".local")) decoded.resize(decoded.size() - 6);

    std::u32string kept;
    for (char32_t c : decoded) {
        if (is_control(c)) continue;
        // Control characters are skipped without being counted, and copying stops at 60 kept
        // characters; the result is trimmed again because the cut or the removals can expose
        // spaces.
        if (kept.size() == device_name_max_chars) break;
        kept.push_back(c);
    }
    const std::u32string_view cleaned = trim(kept);
    if (cleaned.empty()) return std::string(fallback_device_name);
    std::string text = encode_utf8(cleaned);
    // The prefix test ignores case, so "desktop-lab1" is wrapped just like "DESKTOP-7QK2M1", and
    // the original text is kept inside the label.
    if (is_windows_default_name(cleaned)) return "Máy tính Windows (" + text + ")";
    return text;
}

std::string raw_computer_name(const char* computername_variable, std::string_view host_name) {
    if (computername_variable != nullptr) {
        const std::u32string value = decode_utf8(computername_variable);
        // A blank override falls through to the host name, which is returned untrimmed.
        if (!trim(value).empty()) return encode_utf8(trim(value));
    }
    return std::string(host_name);
}

bool is_openable_link(std::string_view url) {
    // The scheme check is case-sensitive; whitespace or a control character anywhere in the link
    // refuses it.
    if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
    const auto text = decode_utf8(url);
    return std::none_of(text.begin(), text.end(),
                        [](char32_t c) { return is_white_space(c) || is_control(c); });
}

bool is_secret_name(std::string_view name) {
    return name == "session-token" || name == "device-key" || name == "link-scope";
}

bool is_secret_value(std::string_view value) {
    // The credential store takes C strings: a NUL would cut the stored value short.
    return !value.empty() && value.size() <= secret_value_max_bytes &&
           value.find('\0') == std::string_view::npos;
}

std::optional<PrivacyPage> privacy_page_of(std::string_view which) {
    if (which == "mic" || which == "both") return PrivacyPage::microphone;
    if (which == "cam") return PrivacyPage::camera;
    return std::nullopt;
}

bool is_share_surface(std::string_view surface) {
    return surface == "screen" || surface == "window";
}

}  // namespace veltra::host
