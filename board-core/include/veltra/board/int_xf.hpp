#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace veltra::board {

// A similarity transform in wire units: matrix in millionths (x' = a·x + c·y + e,
// y' = b·x + d·y + f), translation in tenths of a unit, rotation in centi-degrees, scale in
// millionths. Every client and the server apply it with the same integer rules.
struct IntXf {
    std::int64_t a = 1'000'000;
    std::int64_t b = 0;
    std::int64_t c = 0;
    std::int64_t d = 1'000'000;
    std::int64_t e = 0;
    std::int64_t f = 0;
    std::int64_t rot = 0;
    std::int64_t scale = 1'000'000;
    friend bool operator==(const IntXf&, const IntXf&) = default;
};

inline constexpr std::int64_t xf_unit = 1'000'000;
inline constexpr std::int64_t xf_matrix_max = 50'000'000;
inline constexpr std::int64_t xf_shift_max = 1'000'000;
inline constexpr std::int64_t xf_scale_min = 50'000;
inline constexpr std::int64_t xf_scale_max = 50'000'000;
// The rotation must fit the wire's sint32.
inline constexpr std::int64_t xf_rot_min = -2'147'483'648;
inline constexpr std::int64_t xf_rot_max = 2'147'483'647;

struct WirePoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend bool operator==(const WirePoint&, const WirePoint&) = default;
};
struct WireRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t w = 0;
    std::int64_t h = 0;
    friend bool operator==(const WireRect&, const WireRect&) = default;
};

// floor((n + k/2) / k) for k > 0: halves go toward +∞, also for negative n.
std::int64_t rdiv(std::int64_t n, std::int64_t k);
// Centi-degrees into (−18000, 18000].
std::int64_t norm_cdeg(std::int64_t r);
bool xf_valid(const IntXf& t);

// Results are clamped to ±coord_limit tenths.
WirePoint xf_apply_point(const IntXf& t, WirePoint p);
WireRect xf_apply_box(const IntXf& t, WireRect r);
std::int64_t xf_apply_rotation(const IntXf& t, std::int64_t rotation);
std::int64_t xf_apply_font(const IntXf& t, std::int64_t font_size);

// The undo of a transform (error ≤ 0.1 unit); none when singular or invalid.
std::optional<IntXf> xf_inverse(const IntXf& t);
// From a matrix in board units [a, b, c, d, e, f], a rotation in radians and a scale factor.
std::optional<IntXf> xf_from_matrix(const std::array<double, 6>& m, double rot_rad, double scale);
// A pure translation in board units.
IntXf xf_translate(double dx, double dy);

}  // namespace veltra::board
