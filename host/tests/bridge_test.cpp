/*
 * Tests the host's command bridge. CommandRequest::parse turns a command name, body bytes and
 * headers into a request or a CommandError. CommandTable::run calls a Command's handler on that
 * request and reports every failure as an error. CommandTable::resolve, together with
 * on_access_list, decides which registered names may run at all. The helpers build requests from
 * text on the assumption that parsing succeeds, and read back an error message, or a placeholder
 * when there is none. json_text is checked to replace bad UTF-8 rather than throw.
 */
#include "bridge.hpp"

#include <gtest/gtest.h>

namespace veltra::host {
namespace {

// Each char of the text becomes one byte, so escapes such as \x01 reach the request unchanged.
RawBytes bytes(const std::string& text) {
    return RawBytes(text.begin(), text.end());
}

std::string error_of(const CommandResult& result) {
    const auto* error = std::get_if<CommandError>(&result);
    // A placeholder comes back instead of a throw when the result holds a value, so an EXPECT_EQ
    // that wrongly gets a success still prints a readable mismatch.
    return error ? error->message : "<no error>";
}

// std::get throws if parse refused the body, so any body given to this helper must be one that
// parse accepts.
CommandRequest parsed(const std::string& command, const std::string& json) {
    auto result =
        CommandRequest::parse(command, bytes(json), {{"Content-Type", "application/json"}});
    return std::move(std::get<CommandRequest>(result));
}

TEST(BridgeRequest, BodiesThatAreNotJsonObjectsAreRefusedNamingTheCommand) {
    // Truncated JSON, a bare string, null and plain text are all refused at parse time, here under
    // a lower-case header name while parsed() uses Content-Type, so both spellings must count as
    // JSON.
    for (const char* body : {"{", "\"x\"", "null", "not json"}) {
        auto result =
            CommandRequest::parse("open_link", bytes(body), {{"content-type", "application/json"}});
        ASSERT_TRUE(std::holds_alternative<CommandError>(result)) << body;
        EXPECT_NE(std::get<CommandError>(result).message.find("open_link"), std::string::npos);
    }
}

TEST(BridgeRequest, RawBodiesKeepTheirHeaders) {
    auto result =
        CommandRequest::parse("queue_put", bytes("\x01\x02"),
                              {{"Content-Type", "application/octet-stream"}, {"X-Board", "b1"}});
    // With an octet-stream type the body stays raw bytes, and header lookup ignores case: X-Board
    // is found as x-board, and an absent header gives nullopt rather than an empty string.
    auto& request = std::get<CommandRequest>(result);
    EXPECT_EQ(request.body(), bytes("\x01\x02"));
    EXPECT_EQ(request.header("x-board"), "b1");
    EXPECT_EQ(request.header("x-op"), std::nullopt);
}

TEST(BridgeRequest, MissingOrMistypedArgumentsGetTheStandardError) {
    // The handler echoes the url argument, so a success returns it and every failure below comes
    // from r.string itself.
    Command echo{Affinity::worker, [](const CommandRequest& r) {
                     return CommandResult(nlohmann::json(r.string("url")));
                 }};
    EXPECT_EQ(
        std::get<nlohmann::json>(CommandTable::run(echo, parsed("open_link", R"({"url":"u"})"))),
        "u");
    // A missing key, a number in place of a string and an empty body must all yield this one
    // message, built from the command, the argument and the expected-type wording passed through
    // as given.
    const auto expected = bad_argument_message("open_link", "url", "một chuỗi");
    EXPECT_EQ(error_of(CommandTable::run(echo, parsed("open_link", "{}"))), expected);
    EXPECT_EQ(error_of(CommandTable::run(echo, parsed("open_link", R"({"url":5})"))), expected);
    // An empty body with a JSON type parses, since parsed() would otherwise throw, and then reads
    // as lacking the argument.
    EXPECT_EQ(error_of(CommandTable::run(echo, parsed("open_link", ""))), expected);
    EXPECT_NE(expected.find("open_link"), std::string::npos);
    EXPECT_NE(expected.find("url"), std::string::npos);

    Command raw{Affinity::worker,
                [](const CommandRequest& r) { return CommandResult(RawBytes(r.body())); }};
    EXPECT_EQ(error_of(CommandTable::run(raw, parsed("queue_put", "{}"))),
              bad_argument_message("queue_put", "body", "dữ liệu nhị phân"));
}

TEST(BridgeRequest, AFailingCommandBecomesAnErrorNotACrash) {
    Command broken{Affinity::worker, [](const CommandRequest& r) -> CommandResult {
                       // get<std::string> on a number throws a nlohmann type error, and run must
                       // turn that into a CommandError that names the command.
                       return nlohmann::json(r.value("n").get<std::string>());  // n is a number
                   }};
    EXPECT_NE(error_of(CommandTable::run(broken, parsed("device_info", R"({"n":1})")))
                  .find("device_info"),
              std::string::npos);
}

TEST(BridgeReply, TextThatIsNotUtf8IsReplacedNotThrown) {
    // The lone byte \xE1 is not valid UTF-8, and json_text writes EF BF BD (U+FFFD) in its place,
    // where nlohmann's default dump would throw.
    EXPECT_EQ(json_text(nlohmann::json{{"name", "m\xE1y"}}), "{\"name\":\"m\xEF\xBF\xBDy\"}");
}

TEST(CommandTable, OnlyCommandsOnTheAccessListResolve) {
    CommandTable table;
    bool ran = false;
    // Both names are registered, yet only those on the access list resolve, and the flag proves
    // that resolve never runs a handler.
    table.add("device_info", Command{Affinity::worker, [&](const CommandRequest&) {
                                         ran = true;
                                         return CommandResult(nlohmann::json(nullptr));
                                     }});
    table.add("shell_exec", Command{Affinity::worker, [&](const CommandRequest&) {
                                        ran = true;
                                        return CommandResult(nlohmann::json(nullptr));
                                    }});

    EXPECT_TRUE(std::holds_alternative<const Command*>(table.resolve("device_info")));
    // A registered name that is off the list gets the refused message.
    const auto refused = table.resolve("shell_exec");
    ASSERT_TRUE(std::holds_alternative<CommandError>(refused));
    EXPECT_EQ(std::get<CommandError>(refused).message, "lệnh bị từ chối: shell_exec");
    // queue_put is on the access list but not registered in this table, so it gets the separate
    // not-available message.
    const auto later = table.resolve("queue_put");
    ASSERT_TRUE(std::holds_alternative<CommandError>(later));
    EXPECT_EQ(std::get<CommandError>(later).message, "lệnh không khả dụng: queue_put");
    EXPECT_FALSE(ran);
}

TEST(CommandTable, AccessListHoldsTheAppAndPluginCommands) {
    // Plugin commands take the form plugin:<name>|<command>, and names must match the list
    // exactly, case included, so close, set_fullscreen, DEVICE_INFO and the empty name are all off
    // it.
    for (const char* name :
         {"device_info", "secret_set", "queue_put", "update_set_in_room",
          "plugin:focus-lock|outbox_ack", "plugin:deep-link|get_current", "plugin:event|listen",
          "plugin:window|set_title", "plugin:window|destroy", "plugin:app|version"}) {
        EXPECT_TRUE(on_access_list(name)) << name;
    }
    for (const char* name : {"plugin:window|close", "plugin:window|set_fullscreen",
                             "plugin:updater|check", "plugin:shell|open", "DEVICE_INFO", ""}) {
        EXPECT_FALSE(on_access_list(name)) << name;
    }
}

}  // namespace
}  // namespace veltra::host
