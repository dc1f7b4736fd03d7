/*
 * Tests check_math against a table of wire props, each holding one run that carries LaTeX, and
 * expects one specific MathFault per case. Each limit is probed on both sides: 4096 and 4097 LaTeX
 * bytes, 16 and 17 nesting levels, and 2000 and 2001 UTF-16 units of box text. A second test shows
 * that a box with no formula run passes, even when its text and run would break those rules.
 */
#include "veltra/board/math_check.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltra::board {
namespace {

// Builds a box whose single run holds the given LaTeX in its math field. text_form is the run's
// own text and box_text is the box's text, so each limit can be hit on its own.
WireProps formula_box(const std::string& latex, const std::string& text_form = "x",
                      const std::string& box_text = "x") {
    WireProps props;
    props.text = box_text;
    props.runs = std::vector<WireRun>{{text_form, "black", 30, false, false, latex}};
    return props;
}

TEST(MathCheck, ServerRefusesFormulasThatBreakTheRules) {
    struct Case {
        const char* what = "";
        WireProps props;
        MathFault fault = MathFault::ok;
    };
    // Seventeen nested groups is one past the sixteen allowed, while max_braces sits exactly at
    // the limit.
    const std::string deep_braces = std::string(17, '{') + std::string(17, '}');
    const std::string max_braces = std::string(16, '{') + std::string(16, '}');
    std::string deep_envs;
    // Each iteration opens an environment and then a brace inside it, so nine iterations nest 18
    // levels although only 9 are braces. If environments were not counted, this would pass as 9
    // levels.
    for (int i = 0; i < 9; ++i) deep_envs += "\\begin{matrix}{";
    for (int i = 0; i < 9; ++i) deep_envs += "}\\end{matrix}";
    const Case cases[] = {
        {"plain fraction", formula_box("\\frac{a}{b}"), MathFault::ok},
        {"escaped braces", formula_box("\\{a\\}"), MathFault::ok},
        {"escaped backslash before a brace", formula_box("\\\\{a}"), MathFault::ok},
        {"matched environment", formula_box("\\begin{pmatrix}a\\end{pmatrix}"), MathFault::ok},
        {"4096 bytes", formula_box(std::string(4096, 'a')), MathFault::ok},
        {"4097 bytes", formula_box(std::string(4097, 'a')), MathFault::latex_too_long},
        {"open brace", formula_box("\\frac{a}{b"), MathFault::unbalanced},
        {"close brace first", formula_box("}{"), MathFault::unbalanced},
        {"environment mismatch", formula_box("\\begin{a}x\\end{b}"), MathFault::unbalanced},
        {"environment crossing a brace", formula_box("{\\begin{a}}\\end{a}"),
         MathFault::unbalanced},
        {"unclosed environment", formula_box("\\begin{cases}x"), MathFault::unbalanced},
        {"sixteen levels", formula_box(max_braces), MathFault::ok},
        {"seventeen levels", formula_box(deep_braces), MathFault::too_deep},
        {"environments count as levels", formula_box(deep_envs), MathFault::too_deep},
        {"control character in LaTeX", formula_box("a\tb"), MathFault::bad_character},
        {"format character in LaTeX", formula_box("a\u200Bb"), MathFault::bad_character},
        {"format character in the text form", formula_box("a", "a\u2066"),
         MathFault::bad_character},
        {"tag character beyond the BMP", formula_box("a\U000E0041"), MathFault::bad_character},
        {"empty text form", formula_box("a", ""), MathFault::empty_text_form},
        {"2000 code units of text", formula_box("a", "x", std::string(2000, 'x')), MathFault::ok},
        {"2001 code units of text", formula_box("a", "x", std::string(2001, 'x')),
         MathFault::text_too_long},
        {"surrogate pairs count twice",
         formula_box(
             "a", "x",
             std::string(1000, 'x') +
                 [] {
                     // Each emoji is one code point but two UTF-16 units, so 1000 + 2×501 = 2002
                     // units exceed 2000, while only 1501 code points are present.
                     std::string s;
                     for (int i = 0; i < 501; ++i) s += "😀";
                     return s;
                 }()),
         MathFault::text_too_long},
    };
    // The case name is streamed into the failure message so that a failing row can be found.
    for (const Case& c : cases) EXPECT_EQ(check_math(c.props), c.fault) << c.what;
}

TEST(MathCheck, BoxesWithoutFormulasAreNotChecked) {
    WireProps props;
    props.text = std::string(3000, 'x');
    // A run with an empty math field is not a formula, so the lone close brace and the 3000
    // characters of box text are expected to go unchecked.
    props.runs = std::vector<WireRun>{{"}", "black", 30, false, false, ""}};
    EXPECT_EQ(check_math(props), MathFault::ok);
}

}  // namespace
}  // namespace veltra::board
