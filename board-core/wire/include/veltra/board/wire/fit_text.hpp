#pragma once

#include <cstddef>

#include "veltra/board/object.hpp"

namespace veltra::board {

// Encoded size of the props as a set-props sends them.
std::size_t encoded_props_size(const BProps& props);
// A multi-style box without formulas whose encoded props exceed text_op_bytes falls back to one
// style (the whole text in the first run's style); other props are returned unchanged.
BProps fit_text(const BProps& props);
// Props that stay too large after fitting: the caller blocks them.
bool props_too_large(const BProps& props);

}  // namespace veltra::board
