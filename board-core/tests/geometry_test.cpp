/*
 * Tests geometry queries on single objects and on a page. bounds pads shapes by half their width
 * plus two, and hits follows each kind's line or interior. hits_edge tells edge hits from interior
 * ones, and top_at picks the object with the higher z key at a point.
 */
#include "veltra/board/geometry.hpp"

#include <gtest/gtest.h>

namespace veltra::board {
namespace {

BObject object(ObjectType type, BProps props) {
    return {"o", type, {}, "a", std::move(props)};
}

BProps with_points(std::vector<double> points, std::optional<double> size = std::nullopt) {
    BProps p;
    p.points = std::move(points);
    p.size = size;
    return p;
}

// Boxes get width 4, so their padding is 4: half of 4, plus 2.
BProps with_box(Rect box, std::optional<double> rotation = std::nullopt) {
    BProps p;
    p.box = box;
    p.size = 4;
    p.rotation = rotation;
    return p;
}

TEST(Geometry, BoundsPadByHalfTheWidthPlusTwo) {
    struct Case {
        const char* what = "";
        BObject object;
        Rect expected;
    };
    BProps text;
    text.text = "ab\ncdef";
    text.font_size = 20;
    text.points = {100, 50};
    // Each pad is half the width plus 2: 4 for the default width of 4, 11 for a highlight's fixed
    // 18, and 2 for text. A quarter turn about the centre (10,5) swaps width and height before
    // padding, and a lone value has no point pair, so its bounds are all zero.
    const Case cases[] = {
        {"stroke of default width",
         object(ObjectType::stroke, with_points({0, 0, 10, 20})),
         {-4, -4, 18, 28}},
        {"highlight is always 18 wide",
         object(ObjectType::highlight, with_points({0, 0, 10, 0}, 2)),
         {-11, -11, 32, 22}},
        {"box", object(ObjectType::rect, with_box({10, 10, 20, 10})), {6, 6, 28, 18}},
        {"quarter-turned box",
         object(ObjectType::rect, with_box({0, 0, 20, 10}, 9000)),
         {1, -9, 18, 28}},
        {"one point value", object(ObjectType::stroke, with_points({5})), {0, 0, 0, 0}},
        // Widest line "cdef": 4 × 20 × 0.6 = 48; two lines of 25.
        {"text box", object(ObjectType::text, text), {98, 48, 52, 54}},
    };
    // Each field is compared with a tolerance, since turning goes through floating point.
    for (const Case& c : cases) {
        const Rect r = bounds(c.object);
        EXPECT_NEAR(r.x, c.expected.x, 1e-9) << c.what;
        EXPECT_NEAR(r.y, c.expected.y, 1e-9) << c.what;
        EXPECT_NEAR(r.w, c.expected.w, 1e-9) << c.what;
        EXPECT_NEAR(r.h, c.expected.h, 1e-9) << c.what;
    }
}

TEST(Geometry, HitsFollowEachKindsShape) {
    struct Case {
        const char* what = "";
        BObject object;
        double x = 0;
        double y = 0;
        bool hit = false;
    };
    // A default-width stroke reaches exactly 8 from its line, so 8 hits and 8.1 misses.
    const BObject triangle = object(ObjectType::polygon, with_points({0, 0, 100, 0, 0, 100}));
    // The turned box spans x 45 to 55 and y -45 to 55 after turning about its centre (50,5), so
    // (5,2) lies outside it and (50,-40) inside.
    const Case cases[] = {
        {"near a stroke", object(ObjectType::stroke, with_points({0, 0, 100, 0})), 50, 8, true},
        {"past a stroke's reach", object(ObjectType::stroke, with_points({0, 0, 100, 0})), 50, 8.1,
         false},
        {"single point stroke", object(ObjectType::stroke, with_points({10, 10})), 14, 14, true},
        {"inside a polygon", triangle, 20, 20, true},
        {"outside a polygon", triangle, 70, 70, false},
        {"near the closing edge", triangle, -7, 50, true},
        {"inside a box", object(ObjectType::ellipse, with_box({0, 0, 10, 10})), 11, 11, true},
        {"corner outside a turned box", object(ObjectType::rect, with_box({0, 0, 100, 10}, 9000)),
         5, 2, false},
        {"along a turned box", object(ObjectType::rect, with_box({0, 0, 100, 10}, 9000)), 50, -40,
         true},
        {"unknown kinds never hit", object(ObjectType::unspecified, with_points({0, 0, 1, 1})), 0,
         0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(hits(c.object, c.x, c.y), c.hit) << c.what;
}

TEST(Geometry, EdgeHitsLetSmallerShapesInsideLargerOnesBeErased) {
    // Centres give false, and points within a few units of the outline, inside or outside, give
    // true; a stroke has no edge test and gives nullopt.
    const BObject rect = object(ObjectType::rect, with_box({0, 0, 100, 100}));
    const BObject ellipse = object(ObjectType::ellipse, with_box({0, 0, 100, 50}));
    EXPECT_EQ(hits_edge(rect, 50, 50), false);
    EXPECT_EQ(hits_edge(rect, 3, 50), true);
    EXPECT_EQ(hits_edge(rect, -7, 50), true);
    EXPECT_EQ(hits_edge(ellipse, 50, 25), false);
    EXPECT_EQ(hits_edge(ellipse, 50, 2), true);
    EXPECT_EQ(hits_edge(object(ObjectType::stroke, with_points({0, 0})), 0, 0), std::nullopt);
}

TEST(Geometry, TopAtScansFromTheTop) {
    PageState page;
    page.objects["low"] = {"low", ObjectType::rect, {}, "a", with_box({0, 0, 10, 10})};
    // Both boxes cover the same area, and z key "b" sorts above "a", so high wins, while a point
    // outside both gives nullopt.
    page.objects["high"] = {"high", ObjectType::rect, {}, "b", with_box({0, 0, 10, 10})};
    EXPECT_EQ(top_at(page, 5, 5), "high");
    EXPECT_EQ(top_at(page, 500, 5), std::nullopt);
}

}  // namespace
}  // namespace veltra::board
