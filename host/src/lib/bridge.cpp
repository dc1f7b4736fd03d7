/*
 * Carries page calls into host commands. CommandRequest::parse turns a body and its headers into a
 * request holding either a JSON object of arguments or raw bytes. CommandTable::resolve admits
 * only names that are on the fixed access list and also registered, and CommandTable::run executes
 * the command, turning any exception into a CommandError. The argument readers throw BadArgument,
 * which run converts into the standard refusal text. A request zeroes its argument strings and raw
 * body when destroyed, and parse zeroes a JSON body once it has been parsed.
 */
#include "bridge.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <exception>

namespace veltra::host {
namespace {

// Thrown by the argument readers and caught by CommandTable::run, so it never leaves the bridge.
struct BadArgument {
    std::string message;
};

// resolve checks this list before the implementation table, so a command registered under a name
// missing here cannot be called from the page.
constexpr std::array<std::string_view, 44> access_list{
    // app commands
    "device_info",
    "open_link",
    "open_privacy_settings",
    "share_surface",
    "secret_get",
    "secret_set",
    "secret_delete",
    "queue_put",
    "queue_load",
    "queue_remove",
    "queue_clear",
    "queue_boards",
    "update_check",
    "update_install",
    "update_set_in_room",
    // focus lock and its outbox
    "plugin:focus-lock|lock",
    "plugin:focus-lock|unlock",
    "plugin:focus-lock|capabilities",
    "plugin:focus-lock|set_capture_block",
    "plugin:focus-lock|outbox_push",
    "plugin:focus-lock|outbox_list",
    "plugin:focus-lock|outbox_ack",
    // deep links
    "plugin:deep-link|get_current",
    // events
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:event|emit",
    "plugin:event|emit_to",
    // the window: read-only queries, the title and destroy
    "plugin:window|title",
    "plugin:window|is_minimized",
    "plugin:window|is_maximized",
    "plugin:window|is_focused",
    "plugin:window|is_visible",
    "plugin:window|is_fullscreen",
    "plugin:window|inner_size",
    "plugin:window|outer_size",
    "plugin:window|scale_factor",
    "plugin:window|set_title",
    "plugin:window|destroy",
    // the application's identity
    "plugin:app|name",
    "plugin:app|version",
    "plugin:app|identifier",
    // the web view's geometry
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:webview|webview_scale_factor",
};

// Lowers only A to Z, byte by byte, with no locale; other bytes, including UTF-8 sequences, pass
// unchanged.
std::string lower_ascii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return text;
}

// Recurses through arrays and objects and zeroes each string's bytes in place; object keys,
// numbers and booleans are left as they are.
void wipe_strings(nlohmann::json& value) {
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        sodium_memzero(text.data(), text.size());
    } else if (value.is_structured()) {
        for (auto& item : value) wipe_strings(item);
    }
}

}  // namespace

std::string json_text(const nlohmann::json& value) {
    // Compact output (indent -1), non-ASCII left unescaped, and invalid UTF-8 replaced rather than
    // thrown on.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string bad_argument_message(std::string_view command, std::string_view argument,
                                 std::string_view expected) {
    return "lệnh " + std::string(command) + ": tham số \"" + std::string(argument) +
           "\" thiếu hoặc không phải " + std::string(expected);
}

CommandRequest::CommandRequest(std::string command, nlohmann::json args)
    : command_(std::move(command)), args_(std::move(args)) {}

CommandRequest::CommandRequest(std::string command, RawBytes body,
                               const std::map<std::string, std::string>& headers)
    : command_(std::move(command)),
      args_(nlohmann::json::object()),
      body_(std::move(body)),
      raw_(true) {
    // Names are lower-cased so header() finds them in any case; if two names differ only in case,
    // emplace keeps the one that comes first in the map's order.
    for (const auto& [name, value] : headers) headers_.emplace(lower_ascii(name), value);
}

CommandRequest::~CommandRequest() noexcept {
    try {
        wipe_strings(args_);
    } catch (...) {  // walking a parsed value does not throw; a destructor must not anyway
    }
    // For a JSON request body_ is empty and this zeroes nothing.
    sodium_memzero(body_.data(), body_.size());
}

std::variant<CommandRequest, CommandError> CommandRequest::parse(
    std::string command, RawBytes body, const std::map<std::string, std::string>& headers) {
    std::string content_type;
    for (const auto& [name, value] : headers) {
        // If several headers match the name in any case, the last one in map order wins; the value
        // is lowered too, so "Application/Octet-Stream" also selects the raw path.
        if (lower_ascii(name) == "content-type") content_type = lower_ascii(value);
    }
    // starts_with lets parameters follow the media type, e.g. "application/octet-stream; x=1"; the
    // body is moved into the request unwiped, since its destructor zeroes it.
    if (content_type.starts_with("application/octet-stream")) {
        return CommandRequest(std::move(command), std::move(body), headers);
    }
    // An empty non-raw body means no arguments, so the readers later report a missing argument
    // instead of a parse error.
    if (body.empty()) return CommandRequest(std::move(command), nlohmann::json::object());
    // With exceptions turned off, malformed JSON comes back as a discarded value, which is checked
    // below.
    auto args = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    // The parsed value now holds the content, so the source bytes are zeroed before any return.
    sodium_memzero(body.data(), body.size());
    // A JSON array becomes a raw request with the same headers, whatever the Content-Type said.
    if (args.is_array()) return bytes_of_array(std::move(command), args, headers);
    if (args.is_discarded() || !args.is_object()) {
        return CommandError{"lệnh " + command + ": tham số phải là một đối tượng JSON"};
    }
    return CommandRequest(std::move(command), std::move(args));
}

// A raw body may also come as a JSON array of byte values.
std::variant<CommandRequest, CommandError> CommandRequest::bytes_of_array(
    std::string command, const nlohmann::json& values,
    const std::map<std::string, std::string>& headers) {
    RawBytes bytes;
    bytes.reserve(values.size());
    for (const auto& value : values) {
        // is_number_unsigned refuses negatives and floats, and the bound lets get<std::uint8_t>
        // convert without loss; e.g. [0, 255] passes while [256] or [-1] is refused.
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 255) {
            return CommandError{"lệnh " + command + ": mảng byte chỉ gồm số từ 0 đến 255"};
        }
        bytes.push_back(value.get<std::uint8_t>());
    }
    return CommandRequest(std::move(command), std::move(bytes), headers);
}

// The type word only feeds the error text; the lookup itself fails only for a missing name.
const nlohmann::json& CommandRequest::field(std::string_view name, std::string_view type) const {
    const auto it = args_.find(name);
    if (it == args_.end()) throw BadArgument{bad_argument_message(command_, name, type)};
    return *it;
}

const std::string& CommandRequest::string(std::string_view name) const {
    const auto& v = field(name, "một chuỗi");
    if (!v.is_string()) throw BadArgument{bad_argument_message(command_, name, "một chuỗi")};
    return v.get_ref<const std::string&>();
}

bool CommandRequest::boolean(std::string_view name) const {
    const auto& v = field(name, "true/false");
    if (!v.is_boolean()) throw BadArgument{bad_argument_message(command_, name, "true/false")};
    return v.get<bool>();
}

std::int64_t CommandRequest::integer(std::string_view name) const {
    const auto& v = field(name, "một số nguyên");
    if (!v.is_number_integer()) {
        throw BadArgument{bad_argument_message(command_, name, "một số nguyên")};
    }
    return v.get<std::int64_t>();
}

const nlohmann::json& CommandRequest::value(std::string_view name) const {
    return field(name, "một giá trị");
}

const RawBytes& CommandRequest::body() const {
    // Calling body() on a JSON request is reported as a missing "body" argument.
    if (!raw_) throw BadArgument{bad_argument_message(command_, "body", "dữ liệu nhị phân")};
    return body_;
}

std::optional<std::string> CommandRequest::header(std::string_view name) const {
    // The requested name is lowered to match the lower-cased keys.
    const auto it = headers_.find(lower_ascii(std::string(name)));
    if (it == headers_.end()) return std::nullopt;
    return it->second;
}

bool on_access_list(std::string_view command) {
    return std::find(access_list.begin(), access_list.end(), command) != access_list.end();
}

void CommandTable::add(std::string name, Command command) {
    // Adding a name again replaces the earlier command.
    commands_.insert_or_assign(std::move(name), std::move(command));
}

std::variant<const Command*, CommandError> CommandTable::resolve(std::string_view name) const {
    // Refusal comes first, so an unlisted name is refused even if registered; a listed but
    // unregistered name gets the not-available error instead.
    if (!on_access_list(name)) return CommandError{"lệnh bị từ chối: " + std::string(name)};
    const auto it = commands_.find(name);
    if (it == commands_.end()) return CommandError{"lệnh không khả dụng: " + std::string(name)};
    return &it->second;
}

CommandResult CommandTable::run(const Command& command, const CommandRequest& request) {
    try {
        return command.run(request);
    } catch (const BadArgument& bad) {
        return CommandError{bad.message};
    } catch (const std::exception& failure) {
        return CommandError{"lệnh " + request.command() + " gặp lỗi: " + failure.what()};
    } catch (...) {
        return CommandError{"lệnh " + request.command() + " gặp lỗi"};
    }
}

}  // namespace veltra::host
