#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltra::host {

// Maps the path of a request on the app's own origin to the name of an embedded UI file
// ("/" is the start page). Paths that climb out of the UI folder or are malformed map to nothing.
std::optional<std::string> ui_asset_name(std::string_view request_path);

// The Content-Type of an embedded file by its extension. Module scripts are only run when
// served with a JavaScript type, so this table must not guess.
std::string_view mime_type_of(std::string_view file_name);

}  // namespace veltra::host
