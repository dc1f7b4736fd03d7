#include "http/routes.hpp"

#include <fstream>
#include <sstream>

#include "http/cross_origin.hpp"
#include "room/media_stand_in.hpp"
#include "web_assets.hpp"

namespace veltra::server {
namespace {

namespace http = boost::beast::http;

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened, for whatever reason, yields none, which serve_file turns into
    // 404.
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Files of the built UI; a path without a file (a route of the app such as /dang-nhap) gets the
// start page, so reloading any screen works.
HttpResponse serve_file(const HttpRequest& request, const std::filesystem::path& dir,
                        const std::optional<std::string>& name) {
    // When no asset name was given, the answer is also 404, without touching the disk.
    const auto body = name ? read_file(dir / *name) : std::nullopt;
    if (!body)
        return make_response(request, http::status::not_found, "text/plain", "không tìm thấy");
    auto response =
        make_response(request, http::status::ok, std::string(web::mime_type_of(*name)), *body);
    // no-cache makes the client revalidate, so a rebuilt UI is picked up on reload.
    response.set(http::field::cache_control, "no-cache");
    return response;
}

std::string_view path_of(const HttpRequest& request) {
    const std::string_view target = request.target();
    // For "/edu/graphql?x=1" this gives "/edu/graphql"; without a '?', find returns npos and the
    // whole target stays.
    return target.substr(0, target.find('?'));
}

HttpResponse serve_ui(const HttpRequest& request, const std::filesystem::path& ui_dir) {
    auto name = web::ui_asset_name(path_of(request));
    // A name with no dot is treated as an app route and replaced by the start page.
    if (name && name->find('.') == std::string::npos) name = "index.html";
    return serve_file(request, ui_dir, name);
}

constexpr std::string_view control_prefix = "/edu/dev/";

// The console is read with GET; the list of actions too; actions run with POST.
HttpResponse answer_teacher_side(const HttpRequest& request, const TeacherSide& teacher) {
    // Every non-GET method, not only POST, goes to the control's own answer.
    if (request.method() != http::verb::get) return teacher.control->answer(request);
    // For "/edu/dev/actions" this is "actions"; for "/edu/dev/console.js" it is "console.js",
    // which is then looked up in console_dir.
    const auto file = path_of(request).substr(control_prefix.size());
    if (file == "actions") {
        return make_response(request, http::status::ok, "application/json",
                             teacher.control->catalogue().dump());
    }
    auto response =
        serve_file(request, teacher.console_dir, web::ui_asset_name("/" + std::string(file)));
    // The console page may load resources only from its own origin.
    response.set("Content-Security-Policy", "default-src 'self'");
    return response;
}

}  // namespace

HttpHandler make_http_routes(const ServerOptions& options, GraphqlService graphql,
                             TeacherSide teacher, HttpHandler collab, HttpHandler media) {
    // With the control cleared, the teacher branch never matches, so /edu/dev/ paths fall through
    // to 404, since the UI branch skips every /edu/ path.
    if (!options.dev_control) teacher.control.reset();
    auto routes = [ui_dir = options.ui_dir, graphql = std::move(graphql),
                   teacher = std::move(teacher), collab = std::move(collab),
                   media = std::move(media)](const HttpRequest& request) {
        const std::string_view path = path_of(request);
        if (path == "/edu/graphql") return answer_graphql(request, graphql);
        if (path.starts_with("/edu/collab/")) return collab(request);
        if (media && path == std::string(stand_in_media_path) + "/room") return media(request);
        if (teacher.control && path.starts_with(control_prefix)) {
            return answer_teacher_side(request, teacher);
        }
        if (path == "/edu/health") {
            return make_response(request, http::status::ok, "application/json", R"({"ok":true})");
        }
        // The UI is served only for GET requests outside /edu/, and only when a UI folder is set.
        if (!ui_dir.empty() && request.method() == http::verb::get && !path.starts_with("/edu/")) {
            return serve_ui(request, ui_dir);
        }
        return make_response(request, http::status::not_found, "text/plain", "không tìm thấy");
    };
    return allow_app_origin(std::move(routes), options.app_origin);
}

}  // namespace veltra::server
