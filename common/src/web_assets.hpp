#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltra::web {

// Maps the path of a request for the built UI to the name of a file of the UI folder ("/" is the
// start page). Paths that climb out of the folder or are malformed map to nothing.
std::optional<std::string> ui_asset_name(std::string_view request_path);

// The Content-Type of an embedded file by its extension. Module scripts are only run when
// served with a JavaScript type, so this table must not guess.
std::string_view mime_type_of(std::string_view file_name);

}  // namespace veltra::web
