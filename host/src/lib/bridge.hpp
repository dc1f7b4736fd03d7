#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veltra::host {

using RawBytes = std::vector<std::uint8_t>;

struct CommandError {
    std::string message;
};

// What a command answers: a JSON value, raw bytes, or the error string that rejects the call.
using CommandResult = std::variant<nlohmann::json, RawBytes, CommandError>;

// One call of a command as it arrived from the page: either a JSON object of named
// arguments, or a raw body with its request headers.
class CommandRequest {
  public:
    CommandRequest(std::string command, nlohmann::json args);
    CommandRequest(std::string command, RawBytes body,
                   const std::map<std::string, std::string>& headers);
    CommandRequest(const CommandRequest&) = delete;
    CommandRequest& operator=(const CommandRequest&) = delete;
    CommandRequest(CommandRequest&&) = default;
    CommandRequest& operator=(CommandRequest&&) = default;
    ~CommandRequest() noexcept;  // wipes the arguments: some of them are secrets

    // Parses a request body: JSON (an object, or empty for no arguments), raw bytes, or raw
    // bytes written as a JSON array of byte values.
    static std::variant<CommandRequest, CommandError> parse(
        std::string command, RawBytes body, const std::map<std::string, std::string>& headers);

    [[nodiscard]] const std::string& command() const { return command_; }

    // Argument readers. A missing or mistyped argument aborts the command with the bridge's
    // standard error naming the command and the argument.
    [[nodiscard]] const std::string& string(std::string_view name) const;
    [[nodiscard]] bool boolean(std::string_view name) const;
    [[nodiscard]] std::int64_t integer(std::string_view name) const;
    [[nodiscard]] const nlohmann::json& value(std::string_view name) const;
    [[nodiscard]] const RawBytes& body() const;
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;

  private:
    static std::variant<CommandRequest, CommandError> bytes_of_array(
        std::string command, const nlohmann::json& values,
        const std::map<std::string, std::string>& headers);
    [[nodiscard]] const nlohmann::json& field(std::string_view name, std::string_view type) const;

    std::string command_;
    nlohmann::json args_;
    RawBytes body_;
    bool raw_ = false;
    std::map<std::string, std::string> headers_;  // lower-case names
};

// JSON text of a value for the page. Text that is not valid UTF-8 (a host name, something read
// from the system) is sent with replacement characters rather than failing the call.
std::string json_text(const nlohmann::json& value);

// The bridge's standard refusal of a malformed call.
std::string bad_argument_message(std::string_view command, std::string_view argument,
                                 std::string_view expected);

// Which thread a command must run on: window operations belong to the window's thread,
// everything else may run on a worker.
enum class Affinity { window_thread, worker };

struct Command {
    Affinity affinity = Affinity::worker;
    std::function<CommandResult(const CommandRequest&)> run;
};

// The commands the main window may call, whether implemented yet or not.
bool on_access_list(std::string_view command);

class CommandTable {
  public:
    void add(std::string name, Command command);

    // The command to run for a name from the page, or the refusal: names off the access list
    // are refused, names on it without an implementation in this build are not available.
    [[nodiscard]] std::variant<const Command*, CommandError> resolve(std::string_view name) const;

    // Runs a resolved command; a malformed argument or any failure inside becomes its error.
    static CommandResult run(const Command& command, const CommandRequest& request);

  private:
    std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace veltra::host
