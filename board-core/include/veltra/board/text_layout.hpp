#pragma once

#include <optional>
#include <vector>

#include "veltra/board/object.hpp"

namespace veltra::board {

// A measured formula, in board units at the run's size.
struct MathBox {
    double w = 0;
    double ascent = 0;
    double descent = 0;
};

struct TextSeg {
    BRun run;
    std::optional<MathBox> box;
};

struct TextLine {
    std::vector<TextSeg> segs;
    // Largest run size touching the line, never below the box's base size.
    double size = 0;
    std::optional<double> math_ascent;
    std::optional<double> math_descent;
};

struct LineMetrics {
    double height = 0;
    double baseline = 0;
    friend bool operator==(const LineMetrics&, const LineMetrics&) = default;
};

// Lines split at the line breaks of non-formula runs; formulas are estimated like text (no math
// measure is registered in this library).
std::vector<TextLine> text_lines(const BProps& props);
LineMetrics line_metrics(const TextLine& line);
// Baselines relative to the anchor: the first line's top is −0.125 × base size.
std::vector<double> line_baselines(const std::vector<TextLine>& lines, double base_size);
double text_height(const std::vector<TextLine>& lines);
// A measured formula uses its box width; any other segment its UTF-16 length × size × 0.6.
double seg_width_estimate(const TextSeg& seg);
double line_width_estimate(const TextLine& line);

}  // namespace veltra::board
