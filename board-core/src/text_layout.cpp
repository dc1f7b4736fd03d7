/*
 * Splits a text object's runs into lines at each newline and measures them. Each line's size is
 * the largest font size among the runs touching it, starting from the object's base size.
 * line_metrics turns that size, plus any math ascent and descent, into a height and a baseline.
 * line_baselines stacks the lines from a top of minus half leading, and the width estimates use
 * either a segment's box or its UTF-16 length times font size times text_char_width.
 */
#include "veltra/board/text_layout.hpp"

#include <algorithm>
#include <string_view>

#include "veltra/board/constants.hpp"
#include "veltra/board/text_runs.hpp"

namespace veltra::board {
namespace {

// The size grows even for an empty piece, so a run that only supplies a newline still sizes its
// line.
void add_seg(TextLine& line, const BRun& run, std::string_view text) {
    line.size = std::max(line.size, run.style.font_size);
    if (text.empty()) return;
    BRun piece = run;
    piece.text = std::string(text);
    line.segs.push_back({std::move(piece), std::nullopt});
}

}  // namespace

std::vector<TextLine> text_lines(const BProps& props) {
    const double base = text_style_of(props).font_size;
    std::vector<TextLine> lines(1);
    lines.back().size = base;
    for (const BRun& run : runs_of(props)) {
        // A formula stays whole in one segment, even if its text holds a newline.
        if (is_formula(run)) {
            add_seg(lines.back(), run, run.text);
            continue;
        }
        std::string_view rest = run.text;
        for (std::size_t at = rest.find('\n'); at != std::string_view::npos; at = rest.find('\n')) {
            // The run that ends the line with its break still counts for that line's size.
            add_seg(lines.back(), run, rest.substr(0, at));
            rest.remove_prefix(at + 1);
            lines.emplace_back().size = base;
        }
        if (!rest.empty()) add_seg(lines.back(), run, rest);
    }
    return lines;
}

LineMetrics line_metrics(const TextLine& line) {
    const double size = line.size;
    const double baseline0 = (text_baseline + text_half_leading) * size;
    const double descent0 = text_line * size - baseline0;
    // Without math metrics the line is text_line × size tall. With them, ascent and descent each
    // grow to fit the math plus half leading, but never shrink below the plain values.
    if (!line.math_ascent && !line.math_descent) return {text_line * size, baseline0};
    const double pad = text_half_leading * size;
    const double ascent = std::max(baseline0, line.math_ascent.value_or(0) + pad);
    const double descent = std::max(descent0, line.math_descent.value_or(0) + pad);
    return {std::max(text_line * size, ascent + descent), ascent};
}

std::vector<double> line_baselines(const std::vector<TextLine>& lines, double base_size) {
    std::vector<double> baselines;
    double top = -text_half_leading * base_size;
    for (const TextLine& line : lines) {
        const LineMetrics m = line_metrics(line);
        baselines.push_back(top + m.baseline);
        top += m.height;
    }
    return baselines;
}

double text_height(const std::vector<TextLine>& lines) {
    double height = 0;
    for (const TextLine& line : lines) height += line_metrics(line).height;
    return height;
}

double seg_width_estimate(const TextSeg& seg) {
    if (seg.box) return seg.box->w;
    return static_cast<double>(utf16_length(seg.run.text)) * seg.run.style.font_size *
           text_char_width;
}

double line_width_estimate(const TextLine& line) {
    double width = 0;
    for (const TextSeg& seg : line.segs) width += seg_width_estimate(seg);
    return width;
}

}  // namespace veltra::board
