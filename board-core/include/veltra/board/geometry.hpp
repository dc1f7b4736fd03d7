#pragma once

#include <array>
#include <optional>
#include <string>

#include "veltra/board/constants.hpp"
#include "veltra/board/object.hpp"
#include "veltra/board/page_state.hpp"

namespace veltra::board {

// A rotated box: centre, size and rotation in radians.
struct Frame {
    double cx = 0;
    double cy = 0;
    double w = 0;
    double h = 0;
    double rot = 0;
};

struct Point {
    double x = 0;
    double y = 0;
};

double cdeg_to_rad(double cdeg);
// Normalised rect of two corners.
Rect rect_of(double x0, double y0, double x1, double y1);
// Touching edges overlap.
bool overlap(const Rect& a, const Rect& b);
// Props with points and box shifted.
BProps moved(const BProps& props, double dx, double dy);

// The unrotated box of a text object: anchor − 2, widest line + 4, text height + 4.
Rect text_box(const BProps& props);
// The rotated frame of a rotating object; none for zero rotation unless `always`, and none
// without a box (text: its text box rotated about the anchor).
std::optional<Frame> rotated_frame(const BObject& object, bool always);
std::array<Point, 4> frame_corners(const Frame& frame);
Rect frame_aabb(const Frame& frame);
bool in_frame(const Frame& frame, double x, double y, double tol);

Rect bounds(const BObject& object);
bool hits(const BObject& object, double x, double y, double tol = hit_tolerance);
// Outline hit of hollow rectangles and ellipses; none for other kinds.
std::optional<bool> hits_edge(const BObject& object, double x, double y,
                              double tol = hit_tolerance);
// The topmost object hit at (x, y).
std::optional<std::string> top_at(const PageState& page, double x, double y,
                                  double tol = hit_tolerance);

}  // namespace veltra::board
