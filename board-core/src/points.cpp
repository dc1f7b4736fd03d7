/*
 * Converts point lists between doubles and the wire's int32 form. Each coordinate is scaled by
 * wire_scale, rounded half up and clamped to ±coord_limit, and each pair is sent as the delta from
 * the previous pair, starting from (0,0). decode_points sums the deltas back and divides by
 * wire_scale.
 */
#include "veltra/board/points.hpp"

#include <algorithm>

#include "veltra/board/constants.hpp"
#include "veltra/board/rounding.hpp"

namespace veltra::board {

std::int64_t clamp_coord(std::int64_t v) {
    return std::clamp(v, -coord_limit, coord_limit);
}

std::int32_t to_wire_coord(double v) {
    return static_cast<std::int32_t>(clamp_coord(to_int64(round_half_up(v * wire_scale))));
}

std::vector<std::int32_t> encode_points(std::span<const double> points) {
    std::vector<std::int32_t> wire;
    // A trailing odd value has no pair and is dropped.
    const std::size_t pairs = points.size() / 2;
    wire.reserve(pairs * 2);
    std::int32_t px = 0;
    std::int32_t py = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::int32_t x = to_wire_coord(points[2 * i]);
        const std::int32_t y = to_wire_coord(points[2 * i + 1]);
        // Deltas come from the already clamped wire values, not from the raw doubles.
        wire.push_back(x - px);
        wire.push_back(y - py);
        px = x;
        py = y;
    }
    return wire;
}

std::vector<double> decode_points(std::span<const std::int32_t> wire) {
    std::vector<double> points;
    const std::size_t pairs = wire.size() / 2;
    points.reserve(pairs * 2);
    std::int64_t x = 0;
    std::int64_t y = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        // Clamping the running position keeps the sums bounded whatever the deltas.
        x = clamp_coord(x + wire[2 * i]);
        y = clamp_coord(y + wire[2 * i + 1]);
        points.push_back(static_cast<double>(x) / wire_scale);
        points.push_back(static_cast<double>(y) / wire_scale);
    }
    return points;
}

}  // namespace veltra::board
