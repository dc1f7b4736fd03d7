#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltra::board {

// Object kinds; values equal the wire enum.
enum class ObjectType : std::int32_t {
    unspecified = 0,
    stroke = 1,
    highlight = 2,
    text = 3,
    line = 4,
    arrow = 5,
    rect = 6,
    ellipse = 7,
    image = 8,
    polygon = 9,
};

// Kinds that store a rotation instead of rewriting their points.
bool has_rotation(ObjectType type);
// Kinds that may be dashed.
bool is_shape_type(ObjectType type);

// A rectangle in board units.
struct Rect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct RunStyle {
    std::string color;
    double font_size = 0;
    bool bold = false;
    bool italic = false;
    friend bool operator==(const RunStyle&, const RunStyle&) = default;
};

// One run of a multi-style text box. Text is UTF-8; its length is measured in UTF-16 code units.
struct BRun {
    RunStyle style;
    std::string text;
    // Present and non-empty: a formula run (LaTeX); text then holds its one-line text form.
    std::optional<std::string> math;
    friend bool operator==(const BRun&, const BRun&) = default;
};

// Object properties in memory form: board units, presence as optional. Canonical form keeps
// trace, dashed, bold and italic only when true.
struct BProps {
    std::optional<std::string> color;
    std::optional<double> size;
    std::optional<Rect> box;
    std::optional<std::string> text;
    std::optional<double> font_size;
    std::optional<std::string> asset_id;
    std::vector<double> points;
    std::optional<double> rotation;
    std::optional<bool> locked;
    std::optional<bool> trace;
    std::optional<bool> dashed;
    std::optional<std::uint32_t> brush;
    std::optional<std::string> ink;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<std::vector<BRun>> runs;
    friend bool operator==(const BProps&, const BProps&) = default;
};

struct BObject {
    std::string id;
    ObjectType type = ObjectType::unspecified;
    std::string group_id;
    std::string z_key;
    BProps props;
    friend bool operator==(const BObject&, const BObject&) = default;
};

}  // namespace veltra::board
