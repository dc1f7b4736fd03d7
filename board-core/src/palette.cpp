/*
 * Maps between wire values, names and display values for inks, stroke sizes, text sizes and page
 * backgrounds, all drawn from the lists in constants. Backgrounds are stored as names; a chalk
 * background is a chalk base name optionally followed by "_" and a ruling pattern, and the
 * functions below split and rebuild such names. Unknown inputs map to a default entry instead of
 * failing, and every returned view points into those lists or a string literal.
 */
#include "veltra/board/palette.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "veltra/board/constants.hpp"

namespace veltra::board {

std::string_view ink_color(std::string_view ink, bool chalk) {
    const auto* found = std::find_if(ink_colors.begin(), ink_colors.end(),
                                     [&](const InkColors& c) { return c.name == ink; });
    // An unknown ink falls back to the first colour entry.
    const InkColors& colors = found == ink_colors.end() ? ink_colors.front() : *found;
    return chalk ? colors.chalk : colors.ordinary;
}

bool is_palette_ink(std::string_view ink) {
    return std::find(highlight_inks.begin(), highlight_inks.end(), ink) != highlight_inks.end();
}

std::string_view size_of(std::optional<double> px) {
    // No size means the middle size; at or below the first threshold is the smallest, at or above
    // the third the largest.
    if (!px) return sizes[1];
    if (*px <= size_px[0]) return sizes[0];
    if (*px >= size_px[2]) return sizes[2];
    return sizes[1];
}

double nearest_text_size(std::optional<double> px) {
    if (!px) return default_font_size;
    double best = text_sizes.front();
    for (const double size : text_sizes) {
        // The comparison is strict, so on a tie the earlier size in the list wins.
        if (std::abs(size - *px) < std::abs(best - *px)) best = size;
    }
    return best;
}

std::string_view background_of(std::int64_t wire_value) {
    // Wire values are 1-based: 0, negatives and values past the list give the default background.
    if (wire_value < 1 || wire_value > static_cast<std::int64_t>(backgrounds.size())) {
        return default_background;
    }
    return backgrounds[static_cast<std::size_t>(wire_value - 1)];
}

std::int32_t background_value(std::string_view name) {
    const auto* found = std::find(backgrounds.begin(), backgrounds.end(), name);
    // Unknown names give 0, which background_of maps back to the default.
    return found == backgrounds.end() ? 0
                                      : static_cast<std::int32_t>(found - backgrounds.begin()) + 1;
}

std::string_view background_of_name(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        // Only ASCII letters are lowercased before matching.
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    const auto* found = std::find(backgrounds.begin(), backgrounds.end(), lower);
    return found == backgrounds.end() ? default_background : *found;
}

std::string_view chalk_base_of(std::string_view background) {
    // backgrounds[5] and backgrounds[6] are the two chalk bases; a background matches when it
    // starts with either.
    for (const std::string_view base : {backgrounds[5], backgrounds[6]}) {
        if (background.substr(0, base.size()) == base) return base;
    }
    return {};
}

bool is_chalk(std::string_view background) {
    return !chalk_base_of(background).empty();
}

std::string_view bg_color_of(std::string_view background) {
    const std::string_view base = chalk_base_of(background);
    if (base.empty()) return "white";
    // The base at index 5 is shown black and the other green; any other background is white.
    return base == backgrounds[5] ? "black" : "green";
}

std::string_view bg_pattern_of(std::string_view background) {
    const std::string_view base = chalk_base_of(background);
    // "chalk_black_dots" → "dots"; a bare chalk value has no ruling. The result always points
    // into the static list.
    const std::string_view pattern =
        base.empty() ? background : background.substr(std::min(background.size(), base.size() + 1));
    return background_of(background_value(pattern));
}

std::string_view compose_background(std::string_view color, std::string_view pattern) {
    // White uses the pattern alone; other colours form "chalk_<color>" with "_<pattern>" appended
    // unless the pattern is "plain", and a combination not in the list gives the default
    // background.
    if (color == "white") return background_of(background_value(pattern));
    const std::string name = "chalk_" + std::string(color) +
                             (pattern == "plain" ? std::string() : "_" + std::string(pattern));
    return background_of(background_value(name));
}

}  // namespace veltra::board
