#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace veltra::board {

// Clamps an absolute wire coordinate into ±coord_limit.
std::int64_t clamp_coord(std::int64_t v);
// Wire integer of a memory coordinate: round_half_up(v × 10), clamped.
std::int32_t to_wire_coord(double v);

// Memory → wire: each pair rounded to tenths, the first absolute, the rest deltas. A trailing
// odd value is ignored.
std::vector<std::int32_t> encode_points(std::span<const double> points);
// Wire → memory: deltas accumulated, each absolute value clamped, then divided by 10.
std::vector<double> decode_points(std::span<const std::int32_t> wire);

}  // namespace veltra::board
