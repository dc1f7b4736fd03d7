/*
 * Tests the app commands through the command table. Each call dumps its arguments to JSON, parses
 * them into a request with a JSON content type, resolves the command by name and runs it. The
 * services are backed by an in-memory map and by a launcher that records what it was asked to
 * open. Both hold an optional failure that all their methods return, so the tests can check that
 * validation happens before any service is touched and that service errors reach the page
 * unchanged.
 */
#include "app_commands.hpp"

#include <gtest/gtest.h>

#include <map>

namespace veltra::host {
namespace {

// In-memory stand-ins for the credential store and the desktop launcher; the real ones are
// exercised by the end-to-end tests of the host window.
class MemoryStore final : public CredentialStore {
  public:
    std::map<std::string, std::string> items;
    // When set, read returns it as an error, and write and remove change nothing and return it.
    std::optional<OsError> failure;

    std::variant<std::optional<std::string>, OsError> read(const std::string& name) override {
        if (failure) return *failure;
        const auto it = items.find(name);
        // A missing name yields an empty optional, as the real store does for an absent item.
        return it == items.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::optional<OsError> write(const std::string& name, const std::string& value) override {
        if (!failure) items[name] = value;
        return failure;
    }
    std::optional<OsError> remove(const std::string& name) override {
        if (!failure) items.erase(name);
        return failure;
    }
};

class RecordingLauncher final : public DesktopLauncher {
  public:
    std::vector<std::string> opened;
    std::optional<OsError> failure;

    std::optional<OsError> open_in_browser(const std::string& url) override {
        // The request is recorded even when the set failure is returned.
        opened.push_back(url);
        return failure;
    }
    std::optional<OsError> open_privacy_settings(PrivacyPage page) override {
        // Microphone is recorded as "microphone", and any other page as "camera".
        opened.push_back(page == PrivacyPage::microphone ? "microphone" : "camera");
        return failure;
    }
};

class AppCommands : public ::testing::Test {
  protected:
    // Members are built before the constructor body runs, so the commands are registered against
    // fully built services.
    AppCommands() { add_app_commands(table_, services_); }

    CommandResult call(const std::string& command, const nlohmann::json& args) {
        const auto body = args.dump();
        auto parsed = CommandRequest::parse(command, RawBytes(body.begin(), body.end()),
                                            {{"content-type", "application/json"}});
        const auto resolved = table_.resolve(command);
        // std::get throws if the command did not resolve or the request did not parse, which fails
        // the test.
        return CommandTable::run(*std::get<const Command*>(resolved),
                                 std::get<CommandRequest>(parsed));
    }

    static std::string error(const CommandResult& result) {
        const auto* e = std::get_if<CommandError>(&result);
        // The placeholder text makes an unexpected success show as a readable mismatch in
        // EXPECT_EQ.
        return e ? e->message : "<no error>";
    }
    static nlohmann::json value(const CommandResult& result) {
        return std::get<nlohmann::json>(result);
    }

    MemoryStore store_;
    RecordingLauncher launcher_;
    AppServices services_{store_, launcher_, {"linux", "DESKTOP-7QK2M1"}};
    CommandTable table_;
};

TEST_F(AppCommands, DeviceInfoReportsPlatformAndLabel) {
    EXPECT_EQ(
        value(call("device_info", nlohmann::json::object())),
        (nlohmann::json{{"platform", "linux"}, {"name", "Máy tính Windows (DESKTOP-7QK2M1)"}}));
}

TEST_F(AppCommands, InvalidLinksLaunchNothing) {
    // Each of these is refused before the launcher is reached, as the empty record after the loop
    // shows.
    for (const char* url : {"HTTPS://x.vn", "javascript:alert(1)", "file:///etc/passwd",
                            "https://x.vn/a b", "https://x.vn/\n"}) {
        EXPECT_EQ(error(call("open_link", {{"url", url}})), "đường dẫn không hợp lệ") << url;
    }
    EXPECT_TRUE(launcher_.opened.empty());

    EXPECT_EQ(value(call("open_link", {{"url", "https://truong.vn/a"}})), nullptr);
    EXPECT_EQ(launcher_.opened, std::vector<std::string>{"https://truong.vn/a"});

    // With the launcher failing, its message comes back as the command's error unchanged.
    launcher_.failure = OsError{"No such file or directory"};
    EXPECT_EQ(error(call("open_link", {{"url", "https://truong.vn/b"}})),
              "No such file or directory");
}

TEST_F(AppCommands, PrivacySettingsOpenTheRightPage) {
    // "both" opens the microphone page and "cam" the camera page, while "speaker" is refused
    // without a launch, so exactly two pages are recorded.
    EXPECT_EQ(value(call("open_privacy_settings", {{"which", "both"}})), nullptr);
    EXPECT_EQ(value(call("open_privacy_settings", {{"which", "cam"}})), nullptr);
    EXPECT_EQ(error(call("open_privacy_settings", {{"which", "speaker"}})),
              "không mở được Cài đặt trên máy này");
    EXPECT_EQ(launcher_.opened, (std::vector<std::string>{"microphone", "camera"}));
}

TEST_F(AppCommands, ShareSurfaceIsOnlyValidated) {
    EXPECT_EQ(value(call("share_surface", {{"surface", "window"}})), nullptr);
    // A valid surface only answers null, and there is no service to observe.
    EXPECT_EQ(error(call("share_surface", {{"surface", "tab"}})), "kiểu chia sẻ không hợp lệ");
}

TEST_F(AppCommands, SecretSetChecksTheValueBeforeTheNameAndWritesNothingWhenRefused) {
    // 513 characters is one past the longest value accepted below, which is 512.
    const std::string too_long(513, 'a');
    // "token" is a refused name, yet the value error wins, which shows the value is checked first.
    EXPECT_EQ(error(call("secret_set", {{"name", "token"}, {"value", too_long}})),
              "giá trị không hợp lệ");
    EXPECT_EQ(error(call("secret_set", {{"name", "session-token"}, {"value", ""}})),
              "giá trị không hợp lệ");
    // With a valid value, the refused name is what gets reported.
    EXPECT_EQ(error(call("secret_set", {{"name", "token"}, {"value", "v"}})),
              "tên bí mật không hợp lệ");
    // The keyring keeps C strings: a NUL would silently cut the stored value short.
    EXPECT_EQ(error(call("secret_set",
                         {{"name", "session-token"}, {"value", std::string("tok\0en", 6)}})),
              "giá trị không hợp lệ");
    // None of the refused calls reached the store.
    EXPECT_TRUE(store_.items.empty());

    EXPECT_EQ(
        value(call("secret_set", {{"name", "session-token"}, {"value", std::string(512, 'x')}})),
        nullptr);
    // A value of exactly 512 characters is stored unchanged.
    EXPECT_EQ(store_.items.at("session-token"), std::string(512, 'x'));
}

TEST_F(AppCommands, SecretReadAndDeleteOfAMissingSecretSucceed) {
    // A missing secret reads as null, and deleting it succeeds.
    EXPECT_EQ(value(call("secret_get", {{"name", "device-key"}})), nullptr);
    EXPECT_EQ(value(call("secret_delete", {{"name", "device-key"}})), nullptr);
    // Name validation also guards reads and deletes.
    EXPECT_EQ(error(call("secret_get", {{"name", "token"}})), "tên bí mật không hợp lệ");
    EXPECT_EQ(error(call("secret_delete", {{"name", "token"}})), "tên bí mật không hợp lệ");

    store_.items["link-scope"] = R"({"subjectId":"s"})";
    // The stored text comes back as a JSON string, not parsed as JSON.
    EXPECT_EQ(value(call("secret_get", {{"name", "link-scope"}})), R"({"subjectId":"s"})");
    EXPECT_EQ(value(call("secret_delete", {{"name", "link-scope"}})), nullptr);
    EXPECT_TRUE(store_.items.empty());
}

TEST_F(AppCommands, CredentialStoreFailuresPassThrough) {
    // One store failure must reach the page unchanged from all three secret commands.
    store_.failure = OsError{"Cannot autolaunch D-Bus without X11 $DISPLAY"};
    for (const char* command : {"secret_get", "secret_delete"}) {
        EXPECT_EQ(error(call(command, {{"name", "session-token"}})), store_.failure->message);
    }
    EXPECT_EQ(error(call("secret_set", {{"name", "session-token"}, {"value", "t"}})),
              store_.failure->message);
}

}  // namespace
}  // namespace veltra::host
