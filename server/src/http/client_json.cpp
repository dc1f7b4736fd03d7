#include "http/client_json.hpp"

namespace veltra::server {

std::variant<nlohmann::json, JsonFault> read_client_json(std::string_view text) {
    using json = nlohmann::json;
    bool too_deep = false;
    // `depth` counts the arrays and objects around the event. Once the bound is crossed nothing
    // more is kept: the reader still runs to the end (it loops, it does not recurse) but builds no
    // value, so a refused document costs no more memory than its text.
    const json::parser_callback_t keep_while_shallow =
        [&too_deep](int depth, json::parse_event_t event, json&) {
            const bool opens = event == json::parse_event_t::object_start ||
                               event == json::parse_event_t::array_start;
            if (opens && depth >= max_client_json_depth) too_deep = true;
            return !too_deep;
        };
    auto value = json::parse(text, keep_while_shallow, false);
    if (too_deep) return JsonFault::too_deep;
    if (value.is_discarded()) return JsonFault::malformed;
    return value;
}

}  // namespace veltra::server
