/*
 * Tests parse_feed and check_feed_url. parse_feed reads an update manifest in JSON, for one
 * platform target, into either a FeedRelease or a reason string. check_feed_url accepts https
 * package URLs, and also accepts loopback http when the build is a development build. Each refusal
 * is compared by its exact reason text.
 */
#include "update_feed.hpp"

#include <gtest/gtest.h>

namespace veltra::host::capnhat {
namespace {

using nlohmann::json;

// The smallest manifest that parses, with one linux-x86_64 platform entry; url lets a case change
// only the package address.
json manifest(const std::string& url = "https://cap-nhat.test/p/1.2.0.tar.gz") {
    return {{"version", "1.2.0"},
            {"notes", "Sửa lỗi bảng"},
            {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", "c2ln"}}}}}};
}

// Gives the refusal reason, or an empty string if the manifest was accepted. dev defaults to true,
// so the http refusals below come from the host not being loopback.
std::string refusal(const std::string& text, bool dev = true) {
    auto parsed = parse_feed(text, "linux-x86_64", dev);
    auto* error = std::get_if<std::string>(&parsed);
    return error ? *error : "";
}

TEST(UpdateFeed, ReadsTheReleaseForThisTarget) {
    auto text = manifest();
    text["force_update"] = true;
    text["pub_date"] = "2025-01-02T03:04:05Z";
    const auto parsed = parse_feed(text.dump(), "linux-x86_64", false);
    ASSERT_TRUE(std::holds_alternative<FeedRelease>(parsed)) << std::get<std::string>(parsed);
    const auto& release = std::get<FeedRelease>(parsed);
    EXPECT_EQ(release.version, "1.2.0");
    EXPECT_EQ(release.notes, "Sửa lỗi bảng");
    EXPECT_EQ(release.url, "https://cap-nhat.test/p/1.2.0.tar.gz");
    EXPECT_EQ(release.signature, "c2ln");
    EXPECT_TRUE(release.force_update);
    // raw keeps the whole manifest, including fields that FeedRelease does not name, such as
    // pub_date.
    EXPECT_EQ(release.raw, text);
}

TEST(UpdateFeed, ForceUpdateCountsOnlyAsABoolean) {
    for (const auto& [value, forced] : std::vector<std::pair<json, bool>>{
             {true, true}, {false, false}, {"true", false}, {1, false}, {nullptr, false}}) {
        auto text = manifest();
        text["force_update"] = value;
        EXPECT_EQ(
            std::get<FeedRelease>(parse_feed(text.dump(), "linux-x86_64", false)).force_update,
            forced)
            << value;
    }
    auto without = manifest();
    without.erase("notes");
    const auto release = std::get<FeedRelease>(parse_feed(without.dump(), "linux-x86_64", false));
    EXPECT_FALSE(release.force_update);
    // A missing notes field leaves notes empty rather than refusing the manifest.
    EXPECT_FALSE(release.notes);
}

TEST(UpdateFeed, RefusesBadManifestsWithAReason) {
    auto no_target = manifest();
    no_target["platforms"] = {
        {"windows-x86_64", {{"url", "https://x.test/a"}, {"signature", "s"}}}};
    auto bad_version = manifest();
    bad_version["version"] = "1.2";
    auto v_version = manifest();
    v_version["version"] = "v1.2.0";
    auto number_version = manifest();
    number_version["version"] = 120;
    auto no_signature = manifest();
    no_signature["platforms"]["linux-x86_64"].erase("signature");
    // A manifest must be a JSON object, with a string version that parses as a semantic version
    // and an entry for this target. That entry needs both a url and a signature, and the url must
    // be https. A number or a text that is not a URL is refused with its own reason.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "manifest is not a JSON object"},
        {"<html>502</html>", "manifest is not a JSON object"},
        {"[1,2]", "manifest is not a JSON object"},
        {R"({"platforms":{}})", "manifest has no version"},
        {number_version.dump(), "manifest has no version"},
        {bad_version.dump(), "manifest version is not a semantic version: 1.2"},
        {v_version.dump(), "manifest version is not a semantic version: v1.2.0"},
        {no_target.dump(), "manifest has no platform linux-x86_64"},
        {no_signature.dump(), "platform linux-x86_64 lacks its url or signature"},
        {manifest("http://cap-nhat.test/p.tar.gz").dump(),
         "package URL is not https: http://cap-nhat.test/p.tar.gz"},
        {manifest("ftp://cap-nhat.test/p.tar.gz").dump(),
         "package URL is not https: ftp://cap-nhat.test/p.tar.gz"},
        {manifest("p.tar.gz").dump(), "package not a valid URL: p.tar.gz"},
    };
    for (const auto& [text, reason] : cases) EXPECT_EQ(refusal(text), reason) << text;
}

TEST(UpdateFeed, AllowsLoopbackHttpInDevelopmentBuildsOnly) {
    for (const char* url : {"http://127.0.0.1:58081/orvane-conf/student/production/p.tar.gz",
                            "http://localhost/p.tar.gz", "http://[::1]:8080/p.tar.gz"}) {
        // nullopt means accepted; in a release build the same loopback http URL gets a reason.
        EXPECT_EQ(check_feed_url(url, true), std::nullopt) << url;
        EXPECT_TRUE(check_feed_url(url, false)) << url;
    }
    for (const char* url : {"http://127.0.0.2/p", "http://localhost.evil.test/p",
                            "http://10.0.0.1/p", "http://127.0.0.1@evil.test/p"}) {
        EXPECT_TRUE(check_feed_url(url, true)) << url;
    }
    EXPECT_EQ(check_feed_url("https://cap-nhat.test/a", false), std::nullopt);
}

}  // namespace
}  // namespace veltra::host::capnhat
