/*
 * Tests update_feed_config, which builds the update section from a built-in endpoint, a public
 * key, a development flag and an environment lookup. Without a key there is no section, and an
 * empty endpoint gives an empty endpoint list. Only in development builds do non-empty
 * VELTRA_DEV_UPDATE_URL and VELTRA_DEV_UPDATE_PUBKEY values replace the endpoint and the key.
 */
#include <gtest/gtest.h>

#include <map>

#include "app_config.hpp"

namespace veltra::host {
namespace {

EnvLookup environment(std::map<std::string, std::string> values) {
    // The map is moved into the lambda, so the pointers from c_str stay valid for as long as the
    // lookup lives; a missing name gives nullptr, as getenv does.
    return [values = std::move(values)](const char* name) -> const char* {
        const auto it = values.find(name);
        return it == values.end() ? nullptr : it->second.c_str();
    };
}

std::map<std::string, std::string> dev_feed() {
    return {
        {"VELTRA_DEV_UPDATE_URL", "http://127.0.0.1:9/orvane-conf/student/production/desktop.json"},
        {"VELTRA_DEV_UPDATE_PUBKEY", "ZGV2LWtleQ=="}};
}

TEST(UpdateFeedConfig, TheSectionExistsOnlyWithAKey) {
    // A development build with an empty key and no environment values still gets no section.
    const auto none = update_feed_config("https://cap-nhat.test/f.json", "", true, environment({}));
    EXPECT_FALSE(none);
    const auto built =
        update_feed_config("https://cap-nhat.test/f.json", "a2V5", false, environment({}));
    ASSERT_TRUE(built);
    EXPECT_EQ(built->endpoints, std::vector<std::string>{"https://cap-nhat.test/f.json"});
    EXPECT_EQ(built->pubkey, "a2V5");
    EXPECT_EQ(built->install_mode, "passive");
    // A missing endpoint does not drop the section as long as a key is present.
    const auto no_endpoint = update_feed_config("", "a2V5", false, environment({}));
    ASSERT_TRUE(no_endpoint);
    EXPECT_TRUE(no_endpoint->endpoints.empty());
}

TEST(UpdateFeedConfig, DevelopmentBuildsTakeTheFeedAndKeyFromTheEnvironment) {
    // The built-in key is empty here, so the section exists only because the environment supplies
    // a key.
    const auto dev =
        update_feed_config("https://cap-nhat.test/f.json", "", true, environment(dev_feed()));
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->endpoints, std::vector<std::string>{dev_feed().at("VELTRA_DEV_UPDATE_URL")});
    EXPECT_EQ(dev->pubkey, "ZGV2LWtleQ==");
    // Empty values change nothing.
    const auto blank = update_feed_config(
        "https://cap-nhat.test/f.json", "a2V5", true,
        environment({{"VELTRA_DEV_UPDATE_URL", ""}, {"VELTRA_DEV_UPDATE_PUBKEY", ""}}));
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->pubkey, "a2V5");
    EXPECT_EQ(blank->endpoints, std::vector<std::string>{"https://cap-nhat.test/f.json"});
}

TEST(UpdateFeedConfig, ReleaseBuildsIgnoreTheDevelopmentSwitches) {
    // In a release build the environment key is ignored, so an empty built-in key still means no
    // section.
    EXPECT_FALSE(
        update_feed_config("https://cap-nhat.test/f.json", "", false, environment(dev_feed())));
    const auto release =
        update_feed_config("https://cap-nhat.test/f.json", "a2V5", false, environment(dev_feed()));
    ASSERT_TRUE(release);
    EXPECT_EQ(release->pubkey, "a2V5");
    EXPECT_EQ(release->endpoints, std::vector<std::string>{"https://cap-nhat.test/f.json"});
}

}  // namespace
}  // namespace veltra::host
