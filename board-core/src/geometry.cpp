/*
 * Derives geometry for board objects: axis-aligned bounds, rotated frames for objects that carry
 * rotation, and hit tests by object type. rotated_frame is the shared step: bounds, hits_area and
 * hits_edge ask it for a centre, size and angle and fall back to axis-aligned rectangles when it
 * returns none. Text frames come from text_box, which estimates the laid-out text size from its
 * anchor point. top_at walks the page in z order from the top and returns the first object hit.
 */
#include "veltra/board/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>

#include "veltra/board/text_layout.hpp"

namespace veltra::board {
namespace {

// Padding added around text boxes and bounds, and used as the hit tolerance for rotated text.
constexpr double frame_pad = 2;

double stroke_width(const BObject& o) {
    // Highlights always use highlight_px, whatever size they carry.
    return o.type == ObjectType::highlight ? highlight_px
                                           : o.props.size.value_or(default_stroke_px);
}

Rect padded(const Rect& r, double pad) {
    return {r.x - pad, r.y - pad, r.w + 2 * pad, r.h + 2 * pad};
}

bool inside(const Rect& r, double x, double y) {
    return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

// Needs at least one coordinate pair; with none the result keeps infinite coordinates.
Rect points_rect(std::span<const double> points) {
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = x0;
    double x1 = -x0;
    double y1 = -x0;
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        x0 = std::min(x0, points[i]), x1 = std::max(x1, points[i]);
        y0 = std::min(y0, points[i + 1]), y1 = std::max(y1, points[i + 1]);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
    // The point is projected onto the segment with t clamped to [0, 1]; a zero-length segment
    // measures to its start.
    const double dx = bx - ax;
    const double dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    const double t = len2 == 0 ? 0 : std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Distance to the polyline, optionally closed; a single point measures to that point.
double polyline_distance(std::span<const double> p, double x, double y, bool closed) {
    // Needs at least one pair of coordinates; callers check this first.
    const std::size_t n = p.size() / 2;
    if (n == 1) return std::hypot(x - p[0], y - p[1]);
    double best = std::numeric_limits<double>::infinity();
    // A closed outline adds the edge from the last vertex back to the first through the modulo
    // below.
    const std::size_t edges = closed ? n : n - 1;
    for (std::size_t i = 0; i < edges; ++i) {
        const std::size_t j = (i + 1) % n;
        best =
            std::min(best, segment_distance(x, y, p[2 * i], p[2 * i + 1], p[2 * j], p[2 * j + 1]));
    }
    return best;
}

// Even-odd rule with a horizontal ray.
bool inside_polygon(std::span<const double> p, double x, double y) {
    const std::size_t n = p.size() / 2;
    bool in = false;
    // j starts at the last vertex so the closing edge is tested first; the crossing test only
    // divides when the edge's ends lie on opposite sides of y, so yj never equals yi there.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = p[2 * i];
        const double yi = p[2 * i + 1];
        const double xj = p[2 * j];
        const double yj = p[2 * j + 1];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

// The point in the frame's own axes.
Point local_of(const Frame& f, double x, double y) {
    const double dx = x - f.cx;
    const double dy = y - f.cy;
    const double cos = std::cos(f.rot);
    const double sin = std::sin(f.rot);
    // Rotates by the negative angle, the inverse of the mapping in frame_corners.
    return {dx * cos + dy * sin, -dx * sin + dy * cos};
}

bool hits_line(const BObject& o, double x, double y, double tol) {
    const auto& p = o.props.points;
    if (p.size() < 2) return false;
    // A hit lies within half the stroke width plus the tolerance of the polyline.
    return polyline_distance(p, x, y, false) <= stroke_width(o) / 2 + tol;
}

bool hits_polygon(const BObject& o, double x, double y, double tol) {
    const auto& p = o.props.points;
    if (p.size() < 2) return false;
    if (polyline_distance(p, x, y, true) <= o.props.size.value_or(default_stroke_px) / 2 + tol) {
        return true;
    }
    // The filled interior counts only with at least three vertices, six coordinate values.
    return p.size() >= 6 && inside_polygon(p, x, y);
}

bool hits_area(const BObject& o, double x, double y) {
    // The tol argument does not apply here; unrotated objects test against their padded bounds.
    const std::optional<Frame> frame = rotated_frame(o, false);
    if (!frame) return inside(bounds(o), x, y);
    // Text boxes are already padded by text_box, so rotated text adds only frame_pad; other shapes
    // also add half their stroke.
    const double tol = o.type == ObjectType::text
                           ? frame_pad
                           : o.props.size.value_or(default_stroke_px) / 2 + frame_pad;
    return in_frame(*frame, x, y, tol);
}

}  // namespace

double cdeg_to_rad(double cdeg) {
    // Converts centidegrees to radians: 9000 gives pi/2.
    return cdeg * std::numbers::pi / 18000.0;
}

Rect rect_of(double x0, double y0, double x1, double y1) {
    // Accepts the two corners in any order and returns a non-negative width and height.
    return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
}

bool overlap(const Rect& a, const Rect& b) {
    // Edges are inclusive, so rectangles that only touch count as overlapping.
    return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

BProps moved(const BProps& props, double dx, double dy) {
    // Only points and the box are shifted; every other prop is copied unchanged.
    BProps out = props;
    for (std::size_t i = 0; i + 1 < out.points.size(); i += 2) {
        out.points[i] += dx;
        out.points[i + 1] += dy;
    }
    if (out.box) out.box->x += dx, out.box->y += dy;
    return out;
}

Rect text_box(const BProps& props) {
    // The anchor is the first point, or the origin when there is none; the width comes from the
    // widest estimated line.
    const double ax = props.points.size() >= 2 ? props.points[0] : 0;
    const double ay = props.points.size() >= 2 ? props.points[1] : 0;
    const std::vector<TextLine> lines = text_lines(props);
    double width = 0;
    for (const TextLine& line : lines) width = std::max(width, line_width_estimate(line));
    return {ax - frame_pad, ay - frame_pad, width + 2 * frame_pad,
            text_height(lines) + 2 * frame_pad};
}

std::optional<Frame> rotated_frame(const BObject& o, bool always) {
    // No frame for types without rotation, or at zero rotation unless always is set, or for a
    // non-text object without a box.
    if (!has_rotation(o.type)) return std::nullopt;
    const double rot = cdeg_to_rad(o.props.rotation.value_or(0));
    if (rot == 0 && !always) return std::nullopt;
    if (o.type == ObjectType::text) {
        const Rect box = text_box(o.props);
        const double ax = o.props.points.size() >= 2 ? o.props.points[0] : 0;
        const double ay = o.props.points.size() >= 2 ? o.props.points[1] : 0;
        // The centre turns about the anchor with the box.
        const double dx = box.x + box.w / 2 - ax;
        const double dy = box.y + box.h / 2 - ay;
        return Frame{ax + dx * std::cos(rot) - dy * std::sin(rot),
                     ay + dx * std::sin(rot) + dy * std::cos(rot), box.w, box.h, rot};
    }
    if (!o.props.box) return std::nullopt;
    const Rect& b = *o.props.box;
    return Frame{b.x + b.w / 2, b.y + b.h / 2, b.w, b.h, rot};
}

std::array<Point, 4> frame_corners(const Frame& f) {
    const double cos = std::cos(f.rot);
    const double sin = std::sin(f.rot);
    const auto corner = [&](double u, double v) {
        return Point{f.cx + u * cos - v * sin, f.cy + u * sin + v * cos};
    };
    const double hw = f.w / 2;
    const double hh = f.h / 2;
    // Corners are produced in order around the frame, starting from the (-hw, -hh) corner.
    return {corner(-hw, -hh), corner(hw, -hh), corner(hw, hh), corner(-hw, hh)};
}

Rect frame_aabb(const Frame& f) {
    const std::array<Point, 4> corners = frame_corners(f);
    std::array<double, 8> flat{};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        flat[2 * i] = corners[i].x;
        flat[2 * i + 1] = corners[i].y;
    }
    return points_rect(flat);
}

bool in_frame(const Frame& f, double x, double y, double tol) {
    const Point p = local_of(f, x, y);
    // The tolerance widens both half extents in the frame's own axes.
    return std::abs(p.x) <= f.w / 2 + tol && std::abs(p.y) <= f.h / 2 + tol;
}

Rect bounds(const BObject& o) {
    // Order matters: a rotated frame wins over the stored box, the box over points, and fewer than
    // two points give an empty Rect.
    const double pad = stroke_width(o) / 2 + frame_pad;
    if (const std::optional<Frame> frame = rotated_frame(o, false)) {
        const Rect box = frame_aabb(*frame);
        // Rotated text is not padded again because text_box already padded it.
        return o.type == ObjectType::text ? box : padded(box, pad);
    }
    if (o.props.box) return padded(*o.props.box, pad);
    if (o.props.points.size() < 2) return {};
    if (o.type == ObjectType::text) return text_box(o.props);
    return padded(points_rect(o.props.points), pad);
}

bool hits(const BObject& o, double x, double y, double tol) {
    switch (o.type) {
        case ObjectType::stroke:
        case ObjectType::highlight:
        case ObjectType::line:
        case ObjectType::arrow:
            return hits_line(o, x, y, tol);
        case ObjectType::polygon:
            return hits_polygon(o, x, y, tol);
        case ObjectType::rect:
        case ObjectType::ellipse:
        case ObjectType::image:
        case ObjectType::text:
            return hits_area(o, x, y);
        // Any other type is never hit.
        default:
            return false;
    }
}

std::optional<bool> hits_edge(const BObject& o, double x, double y, double tol) {
    // Only rectangles and ellipses have an edge test; other types return no answer. The frame is
    // built even at zero rotation.
    if (o.type != ObjectType::rect && o.type != ObjectType::ellipse) return std::nullopt;
    const std::optional<Frame> frame = rotated_frame(o, true);
    if (!frame) return false;
    const double r = o.props.size.value_or(default_stroke_px) / 2 + tol;
    if (o.type == ObjectType::rect) {
        // A point hits a rectangle's edge inside the frame grown by r but outside the frame shrunk
        // by r; when the shrunk frame collapses the whole area counts.
        const Frame inner{frame->cx, frame->cy, frame->w - 2 * r, frame->h - 2 * r, frame->rot};
        const bool in_inner = inner.w > 0 && inner.h > 0 && in_frame(inner, x, y, 0);
        return in_frame(*frame, x, y, r) && !in_inner;
    }
    const Point p = local_of(*frame, x, y);
    const double a = frame->w / 2;
    const double b = frame->h / 2;
    if (a <= 0 || b <= 0) return std::hypot(p.x, p.y) <= r;
    // The normalised radial distance is scaled by the smaller semi-axis. Example: a=b=10 and a
    // point at (12, 0) gives |1.2-1|*10 = 2, a hit when r is at least 2. A degenerate ellipse
    // measures to its centre.
    return std::abs(std::hypot(p.x / a, p.y / b) - 1) * std::min(a, b) <= r;
}

std::optional<std::string> top_at(const PageState& page, double x, double y, double tol) {
    const std::vector<const BObject*> objects = ordered(page);
    // Walking from the back of the z-ordered list makes the topmost object win.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        if (hits(**it, x, y, tol)) return (*it)->id;
    }
    return std::nullopt;
}

}  // namespace veltra::board
