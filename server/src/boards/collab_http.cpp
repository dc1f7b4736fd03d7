/*
 * Answers the GET requests for a board's committed operations and for one page's snapshot, both
 * sent as serialized protobuf. answer_collab_http checks the method, parses the path, requires the
 * X-Requested-With header, reads the caller's session, and asks Boards::role_of whether that
 * account may open the board, all before any board data is read. Only then does it pass the parsed
 * BoardPath to ops_answer, which turns the query into a history call, or to snapshot_answer.
 */
#include "boards/collab_http.hpp"

#include <charconv>

#include "accounts/credentials.hpp"
#include "http/graphql_http.hpp"

namespace veltra::server {
namespace {

namespace http = boost::beast::http;

// A path parsed from the part of the target after the prefix; `page_id` stays empty for ops
// requests.
struct BoardPath {
    std::string board_id;
    std::string page_id;  // snapshot requests
    bool snapshot = false;
};

// Always yields at least one part: an empty text gives one empty part, and "a//b/" gives "a", "",
// "b", "".
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Accepts only "<board>/ops" or "<board>/pages/<page>/snapshot". Splitting happens before
// decoding, so an id holding "%2F" stays one segment, and a trailing slash adds a part that fails
// the count.
std::optional<BoardPath> board_path_of(std::string_view path) {
    if (!path.starts_with(collab_http_prefix)) return std::nullopt;
    const auto parts = split(path.substr(collab_http_prefix.size()), '/');
    const bool ops = parts.size() == 2 && parts[1] == "ops";
    const bool snapshot = parts.size() == 4 && parts[1] == "pages" && parts[3] == "snapshot";
    if (!ops && !snapshot) return std::nullopt;
    auto board_id = percent_decoded(parts[0]);
    auto page_id = snapshot ? percent_decoded(parts[2]) : std::optional<std::string>("");
    if (!board_id || !page_id || board_id->empty() || (snapshot && page_id->empty())) {
        return std::nullopt;
    }
    return BoardPath{std::move(*board_id), std::move(*page_id), snapshot};
}

// The query's parameters by name (the last one wins); none when a value is malformed.
std::optional<std::map<std::string, std::string>> query_of(std::string_view target) {
    std::map<std::string, std::string> params;
    const auto question = target.find('?');
    // With no query both numbers fall back to 0 below.
    if (question == std::string_view::npos) return params;
    for (const auto pair : split(target.substr(question + 1), '&')) {
        if (pair.empty()) continue;
        const auto equals = pair.find('=');
        // A name with no '=' gets an empty value; names themselves are not decoded.
        auto value = percent_decoded(equals == std::string_view::npos ? std::string_view()
                                                                      : pair.substr(equals + 1));
        if (!value) return std::nullopt;
        params[std::string(pair.substr(0, equals))] = std::move(*value);
    }
    return params;
}

// A missing or empty value reads as 0. A sign, trailing text ("12x") or a value too large for
// `Number` makes from_chars fail or stop early, giving none.
template <class Number>
std::optional<Number> number_param(const std::map<std::string, std::string>& params,
                                   const std::string& name) {
    const auto found = params.find(name);
    if (found == params.end() || found->second.empty()) return Number{0};
    Number value{};
    const auto& text = found->second;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

HttpResponse text_answer(const HttpRequest& request, http::status status, std::string body) {
    return make_response(request, status, "text/plain; charset=utf-8", std::move(body));
}

HttpResponse bytes_answer(const HttpRequest& request, std::string bytes) {
    auto response =
        make_response(request, http::status::ok, "application/x-protobuf", std::move(bytes));
    response.set(http::field::cache_control, "no-store");
    return response;
}

HttpResponse ops_answer(const HttpRequest& request, Boards& boards, const BoardPath& path) {
    const auto params = query_of(request.target());
    // A malformed query leaves `params` empty, so both numbers are none and the request gets 400.
    const auto since = params ? number_param<std::uint64_t>(*params, "since") : std::nullopt;
    const auto limit = params ? number_param<std::uint32_t>(*params, "limit") : std::nullopt;
    if (!since || !limit) {
        return text_answer(request, http::status::bad_request, "tham số không hợp lệ");
    }
    const auto page = params->find("page");
    const auto response = boards.history(path.board_id, *since, *limit,
                                         page == params->end() ? std::string() : page->second);
    // history answers none only for an unknown board, which becomes 404.
    if (!response) return text_answer(request, http::status::not_found, "không có bảng này");
    return bytes_answer(request, response->SerializeAsString());
}

HttpResponse snapshot_answer(const HttpRequest& request, Boards& boards, const BoardPath& path) {
    const auto snapshot = boards.snapshot(path.board_id, path.page_id);
    if (!snapshot) return text_answer(request, http::status::not_found, "không có trang này");
    return bytes_answer(request, snapshot->SerializeAsString());
}

}  // namespace

// Each "%XY" becomes one byte; any other character, '+' included, is copied as is. For "%41", i=0
// and size 3, so 0+2<3 passes and the hex "41" gives 65. A '%' with fewer than two characters
// after it, or a non-hex pair, gives none. Decoded bytes may be any value, NUL included.
std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        unsigned value = 0;
        if (i + 2 >= text.size()) return std::nullopt;
        const auto [end, error] =
            std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (error != std::errc() || end != text.data() + i + 3) return std::nullopt;
        out.push_back(static_cast<char>(value));
        i += 2;
    }
    return out;
}

HttpResponse answer_collab_http(const HttpRequest& request, Boards& boards, Accounts& accounts) {
    if (request.method() != http::verb::get) {
        auto response = text_answer(request, http::status::method_not_allowed, "chỉ nhận GET");
        response.set(http::field::allow, "GET");
        return response;
    }
    const std::string_view target = request.target();
    const auto path = board_path_of(target.substr(0, target.find('?')));
    if (!path) return text_answer(request, http::status::not_found, "không tìm thấy");
    // A request without this header is refused before the session is read.
    if (!header(request, "X-Requested-With")) {
        return text_answer(request, http::status::bad_request, "thiếu tiêu đề X-Requested-With");
    }
    const auto session = accounts.read_session(caller_headers(request, "collab-" + random_token()));
    if (!session.viewer.is_object()) {
        return text_answer(request, http::status::unauthorized, "cần đăng nhập");
    }
    // Only a string scope limits the account to one class; anything else is passed as empty, which
    // role_of takes as no limit.
    const auto& scope = session.viewer.value("scopeSessionId", nlohmann::json());
    const auto role = boards.role_of(path->board_id, session.viewer.at("id").get<std::string>(),
                                     scope.is_string() ? scope.get<std::string>() : "");
    // Only close_forbidden maps to 403; close_no_board and any other code answer 404.
    if (const auto* refusal = std::get_if<EntryRefusal>(&role)) {
        return refusal->code == close_forbidden
                   ? text_answer(request, http::status::forbidden, "không được xem bảng này")
                   : text_answer(request, http::status::not_found, "không có bảng này");
    }
    return path->snapshot ? snapshot_answer(request, boards, *path)
                          : ops_answer(request, boards, *path);
}

}  // namespace veltra::server
