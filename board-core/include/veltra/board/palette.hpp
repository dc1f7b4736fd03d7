#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace veltra::board {

// Ink token names in palette order; an unknown name draws as black.
inline constexpr std::array<std::string_view, 8> inks = {"black",  "blue",   "red",  "green",
                                                         "orange", "purple", "pink", "gray"};
inline constexpr std::string_view highlight_ink = "yellow";
inline constexpr std::array<std::string_view, 9> highlight_inks = {
    "yellow", "black", "blue", "red", "green", "orange", "purple", "pink", "gray"};

struct InkColors {
    std::string_view name;
    std::string_view ordinary;
    std::string_view chalk;
};
inline constexpr std::array<InkColors, 9> ink_colors = {{
    {"black", "#1C1939", "#F4F4EE"},
    {"blue", "#2447C9", "#9CC3FF"},
    {"red", "#BC2E29", "#FF9E99"},
    {"green", "#1D7140", "#9BE3B0"},
    {"orange", "#B45309", "#FFD27A"},
    {"purple", "#6D28D9", "#D2B8FF"},
    {"pink", "#BE185D", "#FFA8D2"},
    {"gray", "#595676", "#C9CCD1"},
    {"yellow", "#FFD400", "#FFD400"},
}};
inline constexpr std::string_view chalk_black_surface = "#22272B";
inline constexpr std::string_view chalk_green_surface = "#1F4A36";

// The colour an ink draws with; unknown names fall back to black.
std::string_view ink_color(std::string_view ink, bool chalk);
bool is_palette_ink(std::string_view ink);

inline constexpr std::array<std::string_view, 3> sizes = {"thin", "medium", "thick"};
inline constexpr std::array<double, 3> size_px = {2, 4, 8};
// Stroke size name of a width; absent → medium.
std::string_view size_of(std::optional<double> px);

inline constexpr std::array<double, 3> font_px = {22, 30, 40};
inline constexpr std::array<double, 5> text_sizes = {22, 30, 40, 56, 72};
// Closest entry of text_sizes; ties go to the smaller entry; absent → 30.
double nearest_text_size(std::optional<double> px);

// Page backgrounds in wire order (wire value = index + 1).
inline constexpr std::array<std::string_view, 15> backgrounds = {"plain",
                                                                 "dots",
                                                                 "oli",
                                                                 "lines",
                                                                 "grid",
                                                                 "chalk_black",
                                                                 "chalk_green",
                                                                 "chalk_black_dots",
                                                                 "chalk_black_lines",
                                                                 "chalk_black_grid",
                                                                 "chalk_black_oli",
                                                                 "chalk_green_dots",
                                                                 "chalk_green_lines",
                                                                 "chalk_green_grid",
                                                                 "chalk_green_oli"};
inline constexpr std::string_view default_background = "plain";

// Background of a wire value: unspecified or unknown → plain.
std::string_view background_of(std::int64_t wire_value);
// Wire value of a background name (0 when unknown).
std::int32_t background_value(std::string_view name);
// Background of an API enum name such as CHALK_GREEN_DOTS (unknown → plain).
std::string_view background_of_name(std::string_view name);
// chalk_black / chalk_green for any value starting with them, else empty.
std::string_view chalk_base_of(std::string_view background);
bool is_chalk(std::string_view background);

// A background is a board colour (white, green, black) plus a ruling pattern (plain, dots, lines,
// grid, oli).
std::string_view bg_color_of(std::string_view background);
// The ruling of a background; a bare chalk value is plain.
std::string_view bg_pattern_of(std::string_view background);
// White gives the pattern itself; a chalk colour gives its base, suffixed "_<pattern>" unless
// the pattern is plain. Unknown combinations give the default.
std::string_view compose_background(std::string_view color, std::string_view pattern);

}  // namespace veltra::board
