#pragma once

#include <cmath>
#include <cstdint>

namespace veltra::board {

// The rounding every client shares for memory → wire conversions: halves go toward +∞, as the
// UI's Math.round does (round_half_up(-2.5) == -2).
inline double round_half_up(double v) {
    const double down = std::floor(v);
    return v - down >= 0.5 ? down + 1.0 : down;
}

// Rounding of derived transforms (inverse, matrix import): halves go away from zero.
inline double round_half_away(double v) {
    return std::round(v);
}

// Converts a finite double already rounded to an integer value; out-of-range values saturate so
// that conversion never has undefined behaviour.
inline std::int64_t to_int64(double v) {
    constexpr double limit = 9.0e18;
    if (std::isnan(v)) return 0;
    if (v >= limit) return static_cast<std::int64_t>(limit);
    if (v <= -limit) return -static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(v);
}

}  // namespace veltra::board
