/*
 * Validates the formula runs of text props before they are accepted. check_math walks the runs,
 * and for each run with LaTeX it checks length, forbidden characters, a non-empty text form and
 * the nesting of braces and environments, returning the first fault found. Characters are examined
 * as UTF-16 with surrogate pairs combined, and the total text length is counted in UTF-16 units.
 * Props without formula runs always pass.
 */
#include "veltra/board/math_check.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltra/board/constants.hpp"
#include "veltra/board/text_runs.hpp"

namespace veltra::board {
namespace {

// Unicode general categories Cc and Cf.
bool control_or_format(char32_t c) {
    // Inclusive code point ranges, tested after the control ranges below.
    constexpr char32_t format_ranges[][2] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F}};
    // C0 controls below 0x20 (tab and newline included), DEL and the C1 range.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    return std::any_of(std::begin(format_ranges), std::end(format_ranges),
                       [c](const char32_t* r) { return c >= r[0] && c <= r[1]; });
}

bool has_bad_character(std::string_view text) {
    const std::u16string units = to_utf16(text);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // A high surrogate is combined with the next unit into one code point; an unpaired unit is
        // tested as it stands.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        if (control_or_format(c)) return true;
    }
    return false;
}

// length spans from the backslash through the closing brace; name carries a leading backslash, so
// it can never equal the "{" entries of the shared stack.
struct EnvTag {
    std::size_t length;
    std::string name;
    bool opens;
};

// "\begin{name}" or "\end{name}" starting at the backslash at `at`.
std::optional<EnvTag> env_tag_at(std::string_view latex, std::size_t at) {
    for (const std::string_view command : {std::string_view("begin"), std::string_view("end")}) {
        // Example: "\begin{cases}" gives length 13, name "\cases" and opens true. A missing
        // closing brace or an empty name yields no tag, so the backslash is treated as a plain
        // escape.
        const std::size_t open = at + 1 + command.size();
        if (latex.substr(at + 1, command.size()) != command || open >= latex.size() ||
            latex[open] != '{') {
            continue;
        }
        const std::size_t close = latex.find('}', open + 1);
        if (close == std::string_view::npos || close == open + 1) return std::nullopt;
        return EnvTag{close + 1 - at, "\\" + std::string(latex.substr(open + 1, close - open - 1)),
                      command == "begin"};
    }
    return std::nullopt;
}

// Braces and environments nest as one stack; any other backslash escapes the next character.
MathFault check_nesting(std::string_view latex) {
    std::vector<std::string> stack;
    for (std::size_t i = 0; i < latex.size(); ++i) {
        if (latex[i] == '\\') {
            const std::optional<EnvTag> tag = env_tag_at(latex, i);
            if (!tag) {
                // Skipping the escaped character keeps "\{" and "\}" out of the brace count.
                ++i;
                continue;
            }
            if (tag->opens) {
                stack.push_back(tag->name);
            } else if (stack.empty() || stack.back() != tag->name) {
                return MathFault::unbalanced;
            } else {
                stack.pop_back();
            }
            // Moves to the closing brace; the loop's increment then steps past it.
            i += tag->length - 1;
        } else if (latex[i] == '{') {
            stack.emplace_back("{");
        } else if (latex[i] == '}') {
            if (stack.empty() || stack.back() != "{") return MathFault::unbalanced;
            stack.pop_back();
        }
        // Depth is checked after every step, so even a later-balanced input fails once it nests
        // too deeply.
        if (stack.size() > math_depth_max) return MathFault::too_deep;
    }
    return stack.empty() ? MathFault::ok : MathFault::unbalanced;
}

MathFault check_run(const WireRun& run) {
    // The checks run in this order, so an overlong formula is reported before a bad character in
    // it.
    if (run.math.size() > math_run_max_bytes) return MathFault::latex_too_long;
    if (has_bad_character(run.math) || has_bad_character(run.text)) return MathFault::bad_character;
    // A formula run needs a non-empty text form.
    if (run.text.empty()) return MathFault::empty_text_form;
    return check_nesting(run.math);
}

}  // namespace

MathFault check_math(const WireProps& props) {
    if (!props.runs) return MathFault::ok;
    bool any_formula = false;
    for (const WireRun& run : *props.runs) {
        // Runs without LaTeX are skipped, and the text length limit applies only when at least one
        // formula run exists.
        if (run.math.empty()) continue;
        any_formula = true;
        if (const MathFault fault = check_run(run); fault != MathFault::ok) return fault;
    }
    if (any_formula && utf16_length(props.text.value_or("")) > math_text_max) {
        return MathFault::text_too_long;
    }
    return MathFault::ok;
}

}  // namespace veltra::board
