#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace veltra::server {

struct ServerOptions {
    unsigned short port = 58081;
    std::filesystem::path data_dir;  // SQLite database and uploaded files
    std::filesystem::path seed_file;
    bool reset = false;            // drop the data and seed again
    bool dev_control = false;      // the teacher and test control API under /edu/dev/
    bool demo_teacher = false;     // a scripted teacher opens today's lesson and admits students
    std::filesystem::path ui_dir;  // the built UI served at "/" (empty: not served)
    // The LiveKit media server that room tokens are minted for. The defaults are the media
    // server's own development key pair and must never reach a real deployment.
    std::string media_url = "ws://127.0.0.1:7880";
    std::string media_key = "devkey";
    std::string media_secret = "secret";
    // Stand in for the media server: hand out this server's own media address instead of
    // `media_url` and answer the app's stand-in adapter there, scripted by the control API.
    bool media_stand_in = false;
    // The origin of the desktop app's own pages; their calls are cross-origin and are the only
    // ones the API answers across origins.
    std::string app_origin = "veltra-app://localhost";
    // The desktop app's update feed, served from this folder (empty: no feed), with or without
    // a length header on packages and optionally throttled to a number of bytes per second.
    std::filesystem::path update_feed_dir;
    bool update_feed_no_length = false;
    std::uint64_t update_feed_throttle = 0;
};

struct OptionsError {
    std::string message;
};
struct HelpRequested {};

inline constexpr const char* usage_text =
    "usage: veltra-devserver [--port N] [--data DIR] [--seed FILE] [--reset]\n"
    "                        [--dev-control] [--demo-teacher] [--ui DIR]\n"
    "                        [--media-url URL] [--media-key KEY] [--media-secret SECRET]\n"
    "                        [--media-stand-in]\n"
    "                        [--app-origin ORIGIN]\n"
    "                        [--update-feed DIR] [--update-feed-no-length]\n"
    "                        [--update-feed-throttle BYTES_PER_SECOND]\n";

// Parses the command line (without the program name). Defaults: port 58081, data in
// <data home>/veltra-devserver, seed `default_seed`.
std::variant<ServerOptions, OptionsError, HelpRequested> parse_options(
    const std::vector<std::string>& args, const std::filesystem::path& data_home,
    const std::filesystem::path& default_seed);

}  // namespace veltra::server
