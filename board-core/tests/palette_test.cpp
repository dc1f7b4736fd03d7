/*
 * Tests the palette helpers that map page backgrounds, stroke widths, text sizes and ink colours
 * between names, wire numbers and display values. Background names pair a colour with a pattern:
 * white names carry only the pattern, other colours appear as chalk_<colour>, and plain adds no
 * pattern suffix. Unknown names or combinations read as plain.
 */
#include "veltra/board/palette.hpp"

#include <gtest/gtest.h>

namespace veltra::board {
namespace {

TEST(Palette, BackgroundsSplitIntoColourAndPatternAndBack) {
    struct Case {
        std::string_view background;
        std::string_view color;
        std::string_view pattern;
    };
    // Each row is checked in both directions, splitting a name and composing it back, so the split
    // must be lossless for every listed background.
    for (const Case c :
         {Case{"plain", "white", "plain"}, Case{"oli", "white", "oli"},
          Case{"chalk_black", "black", "plain"}, Case{"chalk_green_dots", "green", "dots"},
          Case{"chalk_black_oli", "black", "oli"}}) {
        EXPECT_EQ(bg_color_of(c.background), c.color) << c.background;
        EXPECT_EQ(bg_pattern_of(c.background), c.pattern) << c.background;
        EXPECT_EQ(compose_background(c.color, c.pattern), c.background) << c.background;
    }
    EXPECT_EQ(compose_background("green", "stripes"), "plain");
    EXPECT_EQ(bg_pattern_of("unknown"), "plain");
}

TEST(Palette, BackgroundNamesAndWireValues) {
    EXPECT_EQ(background_of(0), "plain");
    EXPECT_EQ(background_of(15), "chalk_green_oli");
    // A wire value past the last known background, such as 16, falls back to plain, as does an
    // enum name that is not in the table.
    EXPECT_EQ(background_of(16), "plain");
    EXPECT_EQ(background_of_name("CHALK_GREEN_DOTS"), "chalk_green_dots");
    EXPECT_EQ(background_of_name("PAGE_BACKGROUND_DOTS"), "plain");
    EXPECT_EQ(background_value("grid"), 5);
}

TEST(Palette, SizesAndInks) {
    EXPECT_EQ(size_of(std::nullopt), "medium");
    EXPECT_EQ(size_of(2), "thin");
    EXPECT_EQ(size_of(7.9), "medium");
    EXPECT_EQ(size_of(8), "thick");
    EXPECT_EQ(nearest_text_size(std::nullopt), 30);
    // 26 is 4 from both 22 and 30, and 64 is 8 from both 56 and 72; both ties resolve downward.
    // Sizes past the largest clamp to 72.
    EXPECT_EQ(nearest_text_size(26), 22) << "a tie goes to the smaller size";
    EXPECT_EQ(nearest_text_size(64), 56);
    EXPECT_EQ(nearest_text_size(1000), 72);
    EXPECT_EQ(ink_color("teal", false), "#1C1939");
    EXPECT_EQ(ink_color("black", true), "#F4F4EE");
    EXPECT_EQ(ink_color("yellow", true), "#FFD400");
}

}  // namespace
}  // namespace veltra::board
