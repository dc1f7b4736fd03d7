/*
 * Turns a request path for the built UI into a file name inside the UI folder, and picks a
 * Content-Type for an embedded file by its extension. The two functions share no state. A caller
 * maps the path with ui_asset_name first and looks up the type with mime_type_of only when a name
 * comes back.
 */
#include "web_assets.hpp"

#include <array>
#include <utility>

namespace veltra::web {

std::optional<std::string> ui_asset_name(std::string_view request_path) {
    if (!request_path.starts_with('/')) return std::nullopt;
    std::string_view path = request_path.substr(1);
    if (path.empty()) return "index.html";
    // A backslash or NUL byte is refused outright because the segment loop below splits only on
    // '/'.
    if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t start = 0;
    // Each '/'-separated segment must be non-empty and neither "." nor "..". The <= bound also
    // checks the piece after the last slash, so "assets/x.js" passes with the segments "assets"
    // and "x.js", while "assets/" fails on its empty final segment.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const auto segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        start = end + 1;
    }
    return std::string(path);
}

std::string_view mime_type_of(std::string_view file_name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".wasm", "application/wasm"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},
        {".gif", "image/gif"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".txt", "text/plain; charset=utf-8"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},
        {".webm", "video/webm"},
    }};
    // The first extension that ends the name wins, and the match is case-sensitive, so
    // "INDEX.HTML" falls through to the default type.
    for (const auto& [extension, type] : types) {
        if (file_name.ends_with(extension)) return type;
    }
    return "application/octet-stream";
}

}  // namespace veltra::web
