#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltra::server {

// The op id of an operation frame the server cannot take whole: one cut short at the size
// limit, or one whose later fields do not decode. None when the bytes do not begin like an
// operation frame (random bytes, other kinds of frame).
std::optional<std::string> op_id_of_unreadable(std::string_view frame);

}  // namespace veltra::server
