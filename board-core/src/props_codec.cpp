/*
 * Converts object properties between the in-memory BProps and the WireProps sent on the wire, and
 * whole objects between BObject and WireObject. Reading normalises: empty strings become absent,
 * false flags become absent, a zero brush is dropped, sizes and font sizes are bounded, and runs
 * are kept only when there are two or more or one holds math. Writing rounds half up and clamps
 * each number into its wire range. text_wire fills in bold and italic and replaces runs that
 * disagree with the text by an empty list.
 */
#include "veltra/board/props_codec.hpp"

#include <algorithm>
#include <limits>

#include "veltra/board/constants.hpp"
#include "veltra/board/points.hpp"
#include "veltra/board/rounding.hpp"
#include "veltra/board/text_runs.hpp"

namespace veltra::board {
namespace {

// Box coordinates are clamped like points but are not delta-encoded.
double box_coord(std::int32_t v) {
    return static_cast<double>(clamp_coord(v)) / wire_scale;
}

// Font sizes above font_size_limit read as the limit.
double font_from_wire(std::uint32_t v) {
    return static_cast<double>(std::min<std::int64_t>(v, font_size_limit));
}

std::uint32_t font_to_wire(double v) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(to_int64(round_half_up(v)), 0, font_size_limit));
}

std::uint32_t size_to_wire(double v) {
    constexpr std::int64_t max = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(to_int64(round_half_up(v)), 1, max));
}

// Keeps a flag only when it is true, so false and absent compare equal after a round trip.
std::optional<bool> only_true(const std::optional<bool>& v) {
    return v.value_or(false) ? std::optional<bool>(true) : std::nullopt;
}

std::optional<std::string> non_empty(const std::optional<std::string>& v) {
    return v && !v->empty() ? v : std::nullopt;
}

// A single plain run carries nothing beyond the text itself, so it reads as no runs, and an empty
// list also reads as none.
std::optional<std::vector<BRun>> runs_from_wire(const std::optional<std::vector<WireRun>>& wire) {
    if (!wire) return std::nullopt;
    const bool formula =
        std::any_of(wire->begin(), wire->end(), [](const WireRun& r) { return !r.math.empty(); });
    if (wire->size() < 2 && !formula) return std::nullopt;
    std::vector<BRun> runs;
    runs.reserve(wire->size());
    for (const WireRun& r : *wire) {
        // Run font sizes and stroke widths are sent as at least 1 and read that way too, so a
        // page loaded from a snapshot equals the page that applied the operation.
        runs.push_back({{r.color, std::max(1.0, font_from_wire(r.font_size)), r.bold, r.italic},
                        r.text,
                        r.math.empty() ? std::nullopt : std::optional<std::string>(r.math)});
    }
    return runs;
}

std::vector<WireRun> runs_to_wire(const std::vector<BRun>& runs) {
    std::vector<WireRun> wire;
    wire.reserve(runs.size());
    for (const BRun& r : runs) {
        wire.push_back({r.text, r.style.color,
                        std::max<std::uint32_t>(1, font_to_wire(r.style.font_size)), r.style.bold,
                        r.style.italic, r.math.value_or("")});
    }
    return wire;
}

}  // namespace

BProps from_wire_props(const WireProps& wire) {
    BProps p;
    p.points = decode_points(wire.points);
    p.color = non_empty(wire.color);
    // Wire size 0 reads as 1, matching the lower bound of size_to_wire.
    if (wire.size) p.size = std::max(1.0, static_cast<double>(*wire.size));
    p.text = wire.text;
    if (wire.font_size) p.font_size = font_from_wire(*wire.font_size);
    if (wire.rotation) p.rotation = static_cast<double>(*wire.rotation);
    p.locked = wire.locked;
    if (wire.box) {
        p.box = Rect{box_coord(wire.box->x), box_coord(wire.box->y), box_coord(wire.box->w),
                     box_coord(wire.box->h)};
    }
    p.asset_id = non_empty(wire.asset_id);
    p.trace = only_true(wire.trace);
    p.dashed = only_true(wire.dashed);
    p.bold = only_true(wire.bold);
    p.italic = only_true(wire.italic);
    // Brush 0 and an absent brush both read as absent.
    if (wire.brush.value_or(0) != 0) p.brush = wire.brush;
    if (!wire.ink.empty()) p.ink = wire.ink;
    p.runs = runs_from_wire(wire.runs);
    return p;
}

WireProps to_wire_props(const BProps& p) {
    WireProps w;
    w.color = p.color;
    if (p.size) w.size = size_to_wire(*p.size);
    if (p.box) {
        w.box = WireBox{to_wire_coord(p.box->x), to_wire_coord(p.box->y), to_wire_coord(p.box->w),
                        to_wire_coord(p.box->h)};
    }
    w.text = p.text;
    if (p.font_size) w.font_size = font_to_wire(*p.font_size);
    w.asset_id = p.asset_id;
    w.points = encode_points(p.points);
    // Rotation rounds half up and clamps symmetrically to ±INT32_MAX, so the int32 minimum is
    // never sent.
    if (p.rotation) {
        constexpr std::int64_t max = std::numeric_limits<std::int32_t>::max();
        w.rotation = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(to_int64(round_half_up(*p.rotation)), -max, max));
    }
    w.locked = p.locked;
    w.trace = p.trace;
    w.dashed = p.dashed;
    w.brush = p.brush;
    // An absent ink is sent as an empty string, which from_wire_props reads back as absent.
    w.ink = p.ink.value_or("");
    w.bold = p.bold;
    w.italic = p.italic;
    if (p.runs) w.runs = runs_to_wire(*p.runs);
    return w;
}

// Only props with text change: an absent bold or italic becomes an explicit false, and runs are
// kept only when runs_match agrees with the text.
BProps text_wire(const BProps& props) {
    if (!props.text) return props;
    BProps out = props;
    out.bold = props.bold.value_or(false);
    out.italic = props.italic.value_or(false);
    const bool valid = props.runs && runs_match(*props.runs, *props.text);
    out.runs = valid ? *props.runs : std::vector<BRun>{};
    return out;
}

// The wire type integer is cast directly to ObjectType.
BObject from_wire_object(const WireObject& wire) {
    return {wire.id, static_cast<ObjectType>(wire.type), wire.group_id, wire.z_key,
            wire.props ? from_wire_props(*wire.props) : BProps{}};
}

WireObject to_wire_object(const BObject& object, const std::string& owner) {
    return {object.id,
            static_cast<std::int32_t>(object.type),
            object.group_id,
            object.z_key,
            to_wire_props(object.props),
            owner};
}

}  // namespace veltra::board
