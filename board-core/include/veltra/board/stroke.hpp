#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "veltra/board/constants.hpp"

namespace veltra::board {

// Cuts a flat point list [x0, y0, x1, y1, …] into pieces of at most `max_points` points, each
// piece after the first starting with the last point of the previous one. A limit below two
// points is taken as two, so that every piece advances.
std::vector<std::vector<double>> cut_stroke(std::span<const double> points,
                                            std::size_t max_points = stroke_piece_max);

}  // namespace veltra::board
