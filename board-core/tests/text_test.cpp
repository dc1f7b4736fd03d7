/*
 * Tests UTF-16 length counting, how styled runs and box-level style relate in BProps, line sizing
 * for layout, and how fit_text shrinks an over-large styled box. Runs are kept only when their
 * texts join to the box text; otherwise the box's own style covers the whole text.
 */
#include <gtest/gtest.h>

#include "veltra/board/text_layout.hpp"
#include "veltra/board/text_runs.hpp"
#include "veltra/board/wire/fit_text.hpp"

namespace veltra::board {
namespace {

// Builds a run at font size 30, not italic, with no formula.
BRun run(std::string text, std::string color = "black", bool bold = false) {
    return {{std::move(color), 30, bold, false}, std::move(text), std::nullopt};
}

TEST(TextRuns, LengthsCountUtf16CodeUnits) {
    // a counts 1 unit, é counts 1, and the emoji counts 2 as a surrogate pair, giving 4.
    EXPECT_EQ(utf16_length("aé😀"), 4U);
    EXPECT_EQ(utf16_length("\xff"), 1U) << "invalid UTF-8 reads as one replacement character";
    EXPECT_EQ(to_utf8(to_utf16("aé😀")), "aé😀");
}

TEST(TextRuns, RunsOfFallsBackToTheBoxStyle) {
    BProps props;
    props.text = "ab";
    props.color = "red";
    props.runs = std::vector<BRun>{run("a"), run("c", "blue")};
    // The runs join to "ac", not "ab", so they are replaced by one run with the box colour red,
    // the default size 30 and the box text.
    EXPECT_EQ(runs_of(props), (std::vector<BRun>{{{"red", 30, false, false}, "ab", std::nullopt}}));
    props.runs = std::vector<BRun>{run("a"), run("b", "blue")};
    EXPECT_EQ(runs_of(props), *props.runs);
    props.text = "";
    EXPECT_TRUE(runs_of(props).empty());
}

TEST(TextRuns, WithRunsKeepsRunsOnlyWhenStyled) {
    // A single run's style moves onto the box and no runs are kept. Two differing styles keep the
    // runs and leave bold unset.
    const BProps one = with_runs({}, {run("ab", "red", true)});
    EXPECT_EQ(one.text, "ab");
    EXPECT_EQ(one.color, "red");
    EXPECT_EQ(one.bold, true);
    EXPECT_FALSE(one.runs.has_value());
    const BProps two = with_runs({}, {run("a"), run("b", "blue")});
    EXPECT_EQ(two.runs->size(), 2U);
    EXPECT_EQ(two.bold, std::nullopt);
    // pack_runs drops the empty middle run, so the result matches two.
    EXPECT_TRUE(same_text(two, with_runs({}, pack_runs({run("a"), run(""), run("b", "blue")}))));
    EXPECT_FALSE(same_text(one, two));
}

TEST(TextLayout, LinesTakeTheLargestRunSize) {
    BProps props;
    props.text = "ab\ncd";
    props.font_size = 20;
    // The newline belongs to the first run, so that 40-point run sizes line one. Line two is sized
    // 30 by its own run, not by the box font_size of 20.
    BRun big = run("ab\n");
    big.style.font_size = 40;
    props.runs = std::vector<BRun>{big, run("cd", "red")};
    const std::vector<TextLine> lines = text_lines(props);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].size, 40);
    EXPECT_EQ(lines[1].size, 30);
    const std::vector<double> baselines = line_baselines(lines, 20);
    EXPECT_NEAR(baselines[0], -2.5 + 0.954 * 40, 1e-9);
    EXPECT_NEAR(baselines[1], -2.5 + 50 + 0.954 * 30, 1e-9);
}

TEST(FitText, OversizedStyledBoxFallsBackToOneStyle) {
    std::vector<BRun> runs;
    runs.reserve(1001);
    // 1000 alternating red and blue runs push the encoded props past 15 KiB.
    for (int i = 0; i < 1000; ++i) runs.push_back(run("ab", i % 2 == 0 ? "red" : "blue"));
    const BProps props = with_runs({}, runs);
    ASSERT_GT(encoded_props_size(props), 15U * 1024U);
    const BProps fitted = fit_text(props);
    EXPECT_FALSE(fitted.runs.has_value());
    EXPECT_EQ(fitted.text, props.text);
    // The single style that remains takes the first run's colour.
    EXPECT_EQ(fitted.color, "red");
    EXPECT_FALSE(props_too_large(props));

    BProps small = with_runs({}, {run("a"), run("b", "blue")});
    EXPECT_EQ(fit_text(small), small);

    // A run carrying a formula is added. fit_text leaves such a box as it is, and props_too_large
    // reports it, though it returned false for the formula-free props above.
    runs.push_back({{"red", 30, false, false}, "x", std::string("x")});
    const BProps formula = with_runs({}, runs);
    EXPECT_EQ(fit_text(formula), formula);
    EXPECT_TRUE(props_too_large(formula));
}

}  // namespace
}  // namespace veltra::board
