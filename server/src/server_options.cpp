/*
 * Turns command-line arguments into ServerOptions, starting from defaults and applying flags left
 * to right, so a repeated flag keeps its last value. Boolean flags take no value, while the others
 * consume the next argument. A missing or invalid value, or any unknown argument, stops parsing
 * with an OptionsError. --help or -h ends parsing with HelpRequested, as long as no earlier
 * argument has already failed.
 */
#include "server_options.hpp"

#include <charconv>

namespace veltra::server {
namespace {

// from_chars accepts plain decimal digits only: no sign, spaces or empty text. The whole string
// must be consumed and the value must be at most 65535; 0 is accepted.
bool parse_port(const std::string& text, unsigned short& port) {
    unsigned value = 0;
    const auto* end = text.data() + text.size();
    const auto [rest, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || rest != end || value > 65535) return false;
    port = static_cast<unsigned short>(value);
    return true;
}

// Values beyond the uint64 range fail as out of range. Trailing characters also fail, so "10k" is
// rejected.
bool parse_count(const std::string& text, std::uint64_t& count) {
    const auto* end = text.data() + text.size();
    const auto [rest, ec] = std::from_chars(text.data(), end, count);
    return ec == std::errc() && rest == end && !text.empty();
}

// The flags whose value is kept as given.
std::string* text_option(ServerOptions& options, const std::string& flag) {
    if (flag == "--media-url") return &options.media_url;
    if (flag == "--media-key") return &options.media_key;
    if (flag == "--media-secret") return &options.media_secret;
    if (flag == "--app-origin") return &options.app_origin;
    return nullptr;
}

}  // namespace

std::variant<ServerOptions, OptionsError, HelpRequested> parse_options(
    const std::vector<std::string>& args, const std::filesystem::path& data_home,
    const std::filesystem::path& default_seed) {
    ServerOptions options;
    options.data_dir = data_home / "veltra-devserver";
    options.seed_file = default_seed;
    // has_value is computed before the flag is known, so a flag given as the last argument reports
    // its missing value.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_value = i + 1 < args.size();
        if (arg == "--help" || arg == "-h") return HelpRequested{};
        if (arg == "--reset") {
            options.reset = true;
        } else if (arg == "--dev-control") {
            options.dev_control = true;
        } else if (arg == "--demo-teacher") {
            options.demo_teacher = true;
        } else if (arg == "--media-stand-in") {
            options.media_stand_in = true;
        } else if (arg == "--update-feed-no-length") {
            options.update_feed_no_length = true;
        } else if (arg == "--update-feed-throttle") {
            if (!has_value) return OptionsError{arg + " cần một giá trị"};
            // Advancing i here skips the value so it is not read as a flag. A value that itself
            // starts with "--" is taken as given.
            const std::string& value = args[++i];
            if (!parse_count(value, options.update_feed_throttle)) {
                return OptionsError{"tốc độ không hợp lệ: " + value};
            }
        } else if (auto* text = text_option(options, arg)) {
            if (!has_value) return OptionsError{arg + " cần một giá trị"};
            *text = args[++i];
        } else if (arg == "--port" || arg == "--data" || arg == "--seed" || arg == "--ui" ||
                   arg == "--update-feed") {
            if (!has_value) return OptionsError{arg + " cần một giá trị"};
            const std::string& value = args[++i];
            if (arg == "--port") {
                if (!parse_port(value, options.port)) {
                    return OptionsError{"cổng không hợp lệ: " + value};
                }
            } else if (arg == "--data") {
                // Paths are stored as given; relative paths are not resolved here.
                options.data_dir = value;
            } else if (arg == "--seed") {
                options.seed_file = value;
            } else if (arg == "--update-feed") {
                options.update_feed_dir = value;
            } else {
                options.ui_dir = value;
            }
        } else {
            return OptionsError{"tham số không rõ: " + arg};
        }
    }
    return options;
}

}  // namespace veltra::server
