#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltra/board/object.hpp"

namespace veltra::board {

// Text is stored as UTF-8; every index and length of a text box counts UTF-16 code units, as the
// UI measures them. Invalid UTF-8 reads as U+FFFD.
std::u16string to_utf16(std::string_view utf8);
std::string to_utf8(std::u16string_view utf16);
std::size_t utf16_length(std::string_view utf8);
// Order of the UTF-16 code units, as the UI compares strings.
bool utf16_less(std::string_view a, std::string_view b);

bool is_formula(const BRun& run);
bool has_math_run(const std::vector<BRun>& runs);
std::string joined_text(const std::vector<BRun>& runs);
// Stored runs are used only with at least two runs or a formula run, and when they join to text.
bool runs_match(const std::vector<BRun>& runs, std::string_view text);

// The whole-box style: colour or black, font size or 30, bold, italic.
RunStyle text_style_of(const BProps& props);
// The stored runs when they match the text, else one run in the box style; no runs for no text.
std::vector<BRun> runs_of(const BProps& props);
// Drops empty runs and joins neighbouring non-formula runs of equal style.
std::vector<BRun> pack_runs(std::vector<BRun> runs);
// Code units [from, to); a cut inside a surrogate pair moves inwards. A formula run is kept only
// when wholly inside.
std::vector<BRun> slice_runs(const std::vector<BRun>& runs, std::size_t from, std::size_t to);

struct StylePatch {
    std::optional<std::string> color;
    std::optional<double> font_size;
    std::optional<bool> bold;
    std::optional<bool> italic;
};
// Restyles code units [from, to); a cut inside a surrogate pair moves outwards. A formula run
// touched by the range takes the patch whole but keeps its italic flag.
std::vector<BRun> style_runs(const std::vector<BRun>& runs, std::size_t from, std::size_t to,
                             const StylePatch& patch);
// Removes the box's leading and trailing white space, keeping each character's style.
std::vector<BRun> trim_runs(const std::vector<BRun>& runs);
// Turns the typing field's soft wraps (code-unit index of each wrapped line's first character)
// into line breaks: a space before the break becomes "\n", otherwise "\n" is inserted (after a
// formula run, as a new run in that run's style).
std::vector<BRun> hard_wrap_runs(std::vector<BRun> runs, const std::vector<std::size_t>& at);
// Style of code unit `index`; past the end → the last run; none without runs.
std::optional<RunStyle> style_at(const std::vector<BRun>& runs, std::size_t index);
// Props of a box made of runs: text joined, colour and size of the first run (or base), bold and
// italic only when true, runs kept only when two or more or a formula remain.
BProps with_runs(const BProps& props, std::vector<BRun> runs,
                 const std::optional<RunStyle>& base = std::nullopt);
// Same text, same box style and same runs.
bool same_text(const BProps& a, const BProps& b);

}  // namespace veltra::board
