/*
 * Tests the startup helpers. They build the browser's command-line arguments, pick deep-link URLs
 * out of the process arguments, limit reloads after a crash with a sliding 60-second window, and
 * fill the app configuration record from which the content-security-policy header is built.
 */
#include "startup_rules.hpp"

#include <gtest/gtest.h>

#include "app_config.hpp"

namespace veltra::host {
namespace {

using namespace std::chrono_literals;

TEST(BrowserArguments, AddsTheWholeScreenCaptureFlag) {
    const std::string flag = R"(--auto-select-desktop-capture-source="Entire screen")";
    // With no arguments or blank ones, a default --disable-features list is used. Given text is
    // trimmed of surrounding white space. The whole-screen capture flag is appended unless an
    // auto-select-desktop-capture-source flag is already present.
    EXPECT_EQ(browser_arguments(std::nullopt),
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection " + flag);
    EXPECT_EQ(browser_arguments("   "),
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection " + flag);
    EXPECT_EQ(browser_arguments("--foo"), "--foo " + flag);
    EXPECT_EQ(browser_arguments("  --foo --bar \n"), "--foo --bar " + flag);
    EXPECT_EQ(browser_arguments("--x --auto-select-desktop-capture-source=Window"),
              "--x --auto-select-desktop-capture-source=Window");
}

TEST(DeepLinks, OnlyUrlsOfTheConfiguredSchemesCount) {
    const std::vector<std::string> schemes{"veltra"};
    EXPECT_EQ(deep_link_urls({"veltra://j/abc"}, schemes),
              std::vector<std::string>{"veltra://j/abc"});
    // The scheme match ignores case, and order is kept. A bare scheme, a URL with a space, and a
    // scheme that merely begins with the configured one are all dropped, while "veltra:/j/2" with
    // a single slash counts.
    EXPECT_EQ(deep_link_urls({"--flag", "VELTRA://hoa-mai/edu/l/toan-9", "https://x.vn",
                              "veltra:", "veltra://j/a b", "veltrax://j/1", "veltra:/j/2"},
                             schemes),
              (std::vector<std::string>{"VELTRA://hoa-mai/edu/l/toan-9", "veltra:/j/2"}));
    EXPECT_TRUE(deep_link_urls({}, schemes).empty());
}

TEST(CrashReloadHistory, AllowsThreeReloadsInAnySixtySeconds) {
    CrashReloadHistory history;
    const auto t0 = CrashReloadHistory::Clock::time_point{} + 1000s;
    // Trace: reloads at 0, 10 and 20 s are allowed and those at 30 and 59 s are refused. At 60 s
    // the 0 s reload has left the window, leaving 10 and 20. At 65 s the window holds 10, 20 and
    // 60, so the reload is refused. At 71 s the 10 s reload has left, so it is allowed. Refused
    // attempts are not counted, or 60 s would fail too.
    EXPECT_TRUE(history.allow_reload(t0));
    EXPECT_TRUE(history.allow_reload(t0 + 10s));
    EXPECT_TRUE(history.allow_reload(t0 + 20s));
    EXPECT_FALSE(history.allow_reload(t0 + 30s));  // the fourth crash leaves the page alone
    EXPECT_FALSE(history.allow_reload(t0 + 59s));
    EXPECT_TRUE(history.allow_reload(t0 + 60s));  // the first reload is now 60 s old
    EXPECT_FALSE(history.allow_reload(t0 + 65s));
    EXPECT_TRUE(history.allow_reload(t0 + 71s));
}

TEST(AppConfig, RecordCarriesTheWindowAndPolicy) {
    const auto config = build_app_config();
    EXPECT_EQ(config.product_name, "Veltra Student");
    EXPECT_EQ(config.version, "1.0.0");
    EXPECT_EQ(config.window.label, "main");
    EXPECT_EQ(config.window.title, "Veltra Student");
    EXPECT_EQ(config.window.width, 1280);
    EXPECT_EQ(config.window.min_height, 700);
    EXPECT_EQ(config.deep_link_schemes, std::vector<std::string>{"veltra"});

    const auto header = content_security_policy_header(config.content_security_policy);
    EXPECT_TRUE(header.starts_with("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'"));
    for (const char* source : {"ipc:", "ipc://localhost", "http://127.0.0.1:58081",
                               "ws://127.0.0.1:58081", "ws://127.0.0.1:7880"}) {
        // Each source is looked for only within the connect-src directive, up to its closing
        // semicolon, so a match in another directive does not count.
        const auto connect = header.substr(header.find("connect-src"));
        EXPECT_NE(connect.substr(0, connect.find(';')).find(source), std::string::npos) << source;
    }
    EXPECT_NE(header.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
    EXPECT_NE(header.find("font-src 'self' data:"), std::string::npos);
}

}  // namespace
}  // namespace veltra::host
