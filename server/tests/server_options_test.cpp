/*
 * Tests command-line parsing for the server. parse_options returns one of three results: filled
 * options, an error whose message names the bad argument, or a help request. Some defaults are
 * built from the two base paths that the wrapper passes in, so each test goes through parse and
 * never calls parse_options directly.
 */
#include "server_options.hpp"

#include <gtest/gtest.h>

namespace veltra::server {
namespace {

using Args = std::vector<std::string>;

// Fixes both base paths so the defaults can be compared as literals. The data directory default is
// built under the first path, and the seed file default is the second path exactly as given.
std::variant<ServerOptions, OptionsError, HelpRequested> parse(const Args& args) {
    return parse_options(args, "/home/u/.local/share", "/repo/server/seed/demo.json");
}

TEST(ServerOptions, DefaultsAndEveryFlag) {
    const auto defaults = std::get<ServerOptions>(parse({}));
    EXPECT_EQ(defaults.port, 58081);
    EXPECT_EQ(defaults.data_dir, "/home/u/.local/share/veltra-devserver");
    EXPECT_EQ(defaults.seed_file, "/repo/server/seed/demo.json");
    EXPECT_FALSE(defaults.reset);
    EXPECT_FALSE(defaults.dev_control);
    EXPECT_FALSE(defaults.demo_teacher);
    EXPECT_TRUE(defaults.ui_dir.empty());
    EXPECT_EQ(defaults.media_url, "ws://127.0.0.1:7880");
    EXPECT_EQ(defaults.media_key, "devkey");
    EXPECT_EQ(defaults.media_secret, "secret");
    EXPECT_EQ(defaults.app_origin, "veltra-app://localhost");

    // Every flag is given at once, so each field can be checked against a value that differs from
    // its default. Port 0 is accepted as a value.
    const auto all = std::get<ServerOptions>(
        parse({"--port", "0", "--data", "/tmp/d", "--seed", "s.json", "--reset", "--dev-control",
               "--demo-teacher", "--ui", "build/ui", "--media-url", "wss://media.example",
               "--media-key", "k1", "--media-secret", "s1", "--app-origin", "app://x"}));
    EXPECT_EQ(all.port, 0);
    EXPECT_EQ(all.data_dir, "/tmp/d");
    EXPECT_EQ(all.seed_file, "s.json");
    EXPECT_TRUE(all.reset);
    EXPECT_TRUE(all.dev_control);
    EXPECT_TRUE(all.demo_teacher);
    EXPECT_EQ(all.ui_dir, "build/ui");
    EXPECT_EQ(all.media_url, "wss://media.example");
    EXPECT_EQ(all.media_key, "k1");
    EXPECT_EQ(all.media_secret, "s1");
    EXPECT_EQ(all.app_origin, "app://x");
}

TEST(ServerOptions, BadCommandLinesAreNamed) {
    // Each bad input has its own message. A flag with no value names the flag. An out-of-range,
    // non-numeric or negative port echoes the text given, for example 65536, 80x or -1. An unknown
    // flag is echoed whole.
    const std::pair<Args, std::string> cases[] = {
        {{"--port"}, "--port cần một giá trị"},
        {{"--port", "65536"}, "cổng không hợp lệ: 65536"},
        {{"--port", "80x"}, "cổng không hợp lệ: 80x"},
        {{"--port", "-1"}, "cổng không hợp lệ: -1"},
        {{"--verbose"}, "tham số không rõ: --verbose"},
        {{"--ui"}, "--ui cần một giá trị"},
        {{"--media-secret"}, "--media-secret cần một giá trị"},
    };
    for (const auto& [args, message] : cases) {
        const auto result = parse(args);
        ASSERT_TRUE(std::holds_alternative<OptionsError>(result)) << message;
        EXPECT_EQ(std::get<OptionsError>(result).message, message);
    }
    // --help wins even after valid flags, giving HelpRequested instead of options.
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(parse({"--port", "1", "--help"})));
}

TEST(ServerOptions, UpdateFeedFlags) {
    const auto defaults = std::get<ServerOptions>(parse({}));
    EXPECT_TRUE(defaults.update_feed_dir.empty());
    EXPECT_FALSE(defaults.update_feed_no_length);
    EXPECT_EQ(defaults.update_feed_throttle, 0u);
    const auto feed =
        std::get<ServerOptions>(parse({"--update-feed", "/tmp/feed", "--update-feed-no-length",
                                       "--update-feed-throttle", "4096"}));
    EXPECT_EQ(feed.update_feed_dir, "/tmp/feed");
    EXPECT_TRUE(feed.update_feed_no_length);
    EXPECT_EQ(feed.update_feed_throttle, 4096u);
    // A negative number, a word and empty text are each refused with the throttle message, which
    // has the given text appended.
    for (const char* bad : {"-5", "fast", ""}) {
        const auto result = parse({"--update-feed-throttle", bad});
        ASSERT_TRUE(std::holds_alternative<OptionsError>(result)) << bad;
        EXPECT_EQ(std::get<OptionsError>(result).message,
                  std::string("tốc độ không hợp lệ: ") + bad);
    }
    // The last flag with no value following still reports a missing value.
    EXPECT_EQ(std::get<OptionsError>(parse({"--update-feed"})).message,
              "--update-feed cần một giá trị");
}

}  // namespace
}  // namespace veltra::server
