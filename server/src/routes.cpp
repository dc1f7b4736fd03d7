/*
 * Builds the server's one HTTP handler. It strips the query string from the target and then
 * dispatches by path: GraphQL, the dev control endpoints when they are enabled, a health probe,
 * and then files of the built UI for GET requests outside "/edu". Anything else gets a plain-text
 * 404.
 */
#include "routes.hpp"

#include <fstream>
#include <sstream>

#include "web_assets.hpp"

namespace veltra::server {
namespace {

namespace http = boost::beast::http;

// Reads the whole file as raw bytes, or returns nullopt when it cannot be opened, which serve_ui
// turns into a 404.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Files of the built UI; a path without a file (a route of the app such as /dang-nhap) gets the
// start page, so reloading any screen works.
HttpResponse serve_ui(const HttpRequest& request, const std::filesystem::path& ui_dir) {
    // The query is cut off, so "/app.js?v=2" is looked up as "/app.js".
    std::string path(request.target().substr(0, request.target().find('?')));
    auto name = web::ui_asset_name(path);
    // A resolved name with no dot is taken as a client-side route and replaced by index.html; a
    // nullopt name stays nullopt and ends in the 404 below.
    if (name && name->find('.') == std::string::npos) name = "index.html";
    const auto body = name ? read_file(ui_dir / *name) : std::nullopt;
    if (!body)
        return make_response(request, http::status::not_found, "text/plain", "không tìm thấy");
    auto response =
        make_response(request, http::status::ok, std::string(web::mime_type_of(*name)), *body);
    // no-cache makes browsers revalidate each file, so a rebuilt UI is picked up without stale
    // copies.
    response.set(http::field::cache_control, "no-cache");
    return response;
}

// The teacher console page and the list of actions are read with GET; actions run with POST.
HttpResponse answer_control(const HttpRequest& request, const DevControl& control) {
    // This compares the full target with its query included, so "/edu/dev/actions?x" goes to
    // control.answer instead.
    if (request.method() == http::verb::get && request.target() == "/edu/dev/actions") {
        return make_response(request, http::status::ok, "application/json",
                             control.catalogue().dump());
    }
    return control.answer(request);
}

}  // namespace

HttpHandler make_http_routes(const ServerOptions& options, GraphqlService graphql,
                             std::shared_ptr<const DevControl> control) {
    // With the pointer reset, the lambda captures null and the "/edu/dev/" check never matches, so
    // those paths fall through to 404.
    if (!options.dev_control) control.reset();
    return [ui_dir = options.ui_dir, graphql = std::move(graphql),
            control = std::move(control)](const HttpRequest& request) {
        const std::string_view target = request.target();
        const std::string_view path = target.substr(0, target.find('?'));
        if (path == "/edu/graphql") return answer_graphql(request, graphql);
        if (control && path.starts_with("/edu/dev/")) return answer_control(request, *control);
        if (path == "/edu/health") {
            return make_response(request, http::status::ok, "application/json", R"({"ok":true})");
        }
        // An empty ui_dir turns off UI serving. Paths under "/edu" never reach it, so an unknown
        // API path gets 404 rather than index.html.
        if (!ui_dir.empty() && request.method() == http::verb::get && !path.starts_with("/edu/")) {
            return serve_ui(request, ui_dir);
        }
        return make_response(request, http::status::not_found, "text/plain", "không tìm thấy");
    };
}

}  // namespace veltra::server
