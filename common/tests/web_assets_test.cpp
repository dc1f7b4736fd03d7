/*
 * Checks that request paths map only to names inside the UI folder and that common UI files get
 * their Content-Type.
 */
#include "web_assets.hpp"

#include <gtest/gtest.h>

namespace veltra::web {
namespace {

TEST(UiAssets, RequestPathsMapInsideTheUiFolderOnly) {
    // Each pair is a request path and its expected name. Climbing with "..", "." segments, doubled
    // or trailing slashes, backslashes and paths without a leading slash must all map to nothing.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/", "index.html"},
        {"/index.html", "index.html"},
        {"/assets/index-Bx12.js", "assets/index-Bx12.js"},
        {"/../host/bridge_client.js", std::nullopt},
        {"/assets/../index.html", std::nullopt},
        {"/./index.html", std::nullopt},
        {"/assets//x.js", std::nullopt},
        {"/assets/", std::nullopt},
        {"/a\\b", std::nullopt},
        {"index.html", std::nullopt},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(ui_asset_name(path), name) << path;
}

TEST(UiAssets, ScriptsAndPagesGetTheirTypes) {
    EXPECT_EQ(mime_type_of("index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(mime_type_of("assets/index-1.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(mime_type_of("assets/board_core.wasm"), "application/wasm");
    EXPECT_EQ(mime_type_of("fonts/x.woff2"), "font/woff2");
    EXPECT_EQ(mime_type_of("blob"), "application/octet-stream");
}

}  // namespace
}  // namespace veltra::web
