/*
 * Fixed-point affine transforms for board coordinates: matrix entries are integers in xf_unit
 * steps, shifts and coordinates are integer wire units, and rotation is in centidegrees. rdiv
 * gives a single rounding rule to every division, so all results follow the same rounding from the
 * same integers. Points and box centres go through the full matrix, box sizes and font sizes
 * through the separate scale, and rotations add t.rot. xf_inverse and xf_from_matrix build
 * transforms from doubles and return one only if xf_valid accepts it.
 */
#include "veltra/board/int_xf.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "veltra/board/constants.hpp"
#include "veltra/board/points.hpp"
#include "veltra/board/rounding.hpp"

namespace veltra::board {
namespace {

std::int64_t floor_div(std::int64_t n, std::int64_t k) {
    const std::int64_t q = n / k;
    // Rounds the quotient toward negative infinity: -7 / 2 gives -4 where C++ division gives -3.
    return (n % k != 0 && (n < 0) != (k < 0)) ? q - 1 : q;
}

bool within(std::int64_t v, std::int64_t max) {
    return v >= -max && v <= max;
}

std::int64_t scaled(double v, double unit) {
    return to_int64(round_half_away(v * unit));
}

}  // namespace

std::int64_t rdiv(std::int64_t n, std::int64_t k) {
    // Rounds half up for a positive divisor: rdiv(5, 2) is 3 and rdiv(-5, 2) is -2.
    return floor_div(n + k / 2, k);
}

std::int64_t norm_cdeg(std::int64_t r) {
    // Maps into (-18000, 18000]: 27000 becomes -9000, and -18000 becomes 18000.
    const std::int64_t m = ((r % 36000) + 36000) % 36000;
    return m > 18000 ? m - 36000 : m;
}

bool xf_valid(const IntXf& t) {
    return within(t.a, xf_matrix_max) && within(t.b, xf_matrix_max) && within(t.c, xf_matrix_max) &&
           within(t.d, xf_matrix_max) && within(t.e, xf_shift_max) && within(t.f, xf_shift_max) &&
           t.rot >= xf_rot_min && t.rot <= xf_rot_max && t.scale >= xf_scale_min &&
           t.scale <= xf_scale_max;
}

WirePoint xf_apply_point(const IntXf& t, WirePoint p) {
    // The matrix columns are (a, b) and (c, d): x' = (a*x + c*y)/unit + e and y' = (b*x +
    // d*y)/unit + f, each clamped.
    return {clamp_coord(rdiv(t.a * p.x + t.c * p.y, xf_unit) + t.e),
            clamp_coord(rdiv(t.b * p.x + t.d * p.y, xf_unit) + t.f)};
}

WireRect xf_apply_box(const IntXf& t, WireRect r) {
    const std::int64_t w = rdiv(r.w * t.scale, xf_unit);
    const std::int64_t h = rdiv(r.h * t.scale, xf_unit);
    // The doubled centre keeps odd widths exact.
    const std::int64_t cx2 = 2 * r.x + r.w;
    const std::int64_t cy2 = 2 * r.y + r.h;
    const std::int64_t ncx2 = rdiv(t.a * cx2 + t.c * cy2, xf_unit) + 2 * t.e;
    const std::int64_t ncy2 = rdiv(t.b * cx2 + t.d * cy2, xf_unit) + 2 * t.f;
    return {clamp_coord(rdiv(ncx2 - w, 2)), clamp_coord(rdiv(ncy2 - h, 2)), clamp_coord(w),
            clamp_coord(h)};
}

std::int64_t xf_apply_rotation(const IntXf& t, std::int64_t rotation) {
    return norm_cdeg(rotation + t.rot);
}

std::int64_t xf_apply_font(const IntXf& t, std::int64_t font_size) {
    return std::clamp<std::int64_t>(rdiv(font_size * t.scale, xf_unit), 1, font_size_limit);
}

std::optional<IntXf> xf_inverse(const IntXf& t) {
    const double unit = static_cast<double>(xf_unit);
    const double a = static_cast<double>(t.a) / unit;
    const double b = static_cast<double>(t.b) / unit;
    const double c = static_cast<double>(t.c) / unit;
    const double d = static_cast<double>(t.d) / unit;
    const double det = a * d - b * c;
    // A near-singular matrix has no inverse.
    if (std::abs(det) < 1e-12) return std::nullopt;
    const double ia = d / det;
    const double ib = -b / det;
    const double ic = -c / det;
    const double id = a / det;
    const auto e = static_cast<double>(t.e);
    const auto f = static_cast<double>(t.f);
    const IntXf inverse{scaled(ia, unit),
                        scaled(ib, unit),
                        scaled(ic, unit),
                        scaled(id, unit),
                        scaled(-(ia * e + ic * f), 1),
                        scaled(-(ib * e + id * f), 1),
                        norm_cdeg(-t.rot),
                        scaled(1e12 / static_cast<double>(t.scale), 1)};
    // The rounded inverse can still fall outside the valid ranges, in which case none is returned.
    return xf_valid(inverse) ? std::optional<IntXf>(inverse) : std::nullopt;
}

std::optional<IntXf> xf_from_matrix(const std::array<double, 6>& m, double rot_rad, double scale) {
    const bool finite =
        std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); }) &&
        std::isfinite(rot_rad) && std::isfinite(scale);
    // Any non-finite input rejects the whole transform.
    if (!finite) return std::nullopt;
    const double unit = static_cast<double>(xf_unit);
    const IntXf t{scaled(m[0], unit),
                  scaled(m[1], unit),
                  scaled(m[2], unit),
                  scaled(m[3], unit),
                  scaled(m[4], wire_scale),
                  scaled(m[5], wire_scale),
                  scaled(rot_rad * 18000.0 / std::numbers::pi, 1),
                  scaled(scale, unit)};
    return xf_valid(t) ? std::optional<IntXf>(t) : std::nullopt;
}

IntXf xf_translate(double dx, double dy) {
    IntXf t;
    // Only the shift is set; rounding here is half up, while xf_from_matrix rounds half away from
    // zero, so negative halves differ between them.
    t.e = to_int64(round_half_up(dx * wire_scale));
    t.f = to_int64(round_half_up(dy * wire_scale));
    return t;
}

}  // namespace veltra::board
