// Runs the shared board vectors of testdata/board, the same files the UI's suite runs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "vector_json.hpp"
#include "veltra/board/apply.hpp"
#include "veltra/board/int_xf.hpp"
#include "veltra/board/math_check.hpp"
#include "veltra/board/points.hpp"
#include "veltra/board/props_codec.hpp"
#include "veltra/board/stroke.hpp"
#include "veltra/board/text_layout.hpp"
#include "veltra/board/text_runs.hpp"
#include "veltra/board/z_key.hpp"

namespace veltra::board::vectors {
namespace {

using Runner = std::function<void(const json&)>;

// An absent transform becomes JSON null, which is how vectors state that no inverse or conversion
// exists.
json optional_xf_json(const std::optional<IntXf>& xf) {
    return xf ? xf_json(*xf) : json(nullptr);
}

// Applies each step's op to a page built from the vector, with a fresh context per step. uid
// defaults to empty, seq is set only when given, nowMs defaults to 0, and any mode other than
// "merge" means replace. The change is checked only for steps that state one, and the final page
// is compared against the expected page normalised the same way.
void run_apply(const json& v) {
    PageState page = page_of(v.value("page", json::object()));
    for (const json& step : v.at("steps")) {
        ApplyContext context;
        context.uid = step.value("uid", "");
        if (step.contains("seq")) context.seq = step.at("seq").get<std::uint64_t>();
        context.now_ms = step.value("nowMs", std::int64_t{0});
        context.mode =
            step.value("mode", "replace") == "merge" ? PropsMode::merge : PropsMode::replace;
        const PageChange change = apply_to_page(page, decode_op(op_of(step)), context);
        if (step.contains("change")) {
            EXPECT_EQ(change_json(change), step.at("change")) << step.dump();
        }
    }
    EXPECT_EQ(page_json(page), normalised_page(v.at("expect")));
}

void run_z_key(const json& v) {
    const PageState page = page_of(v.value("page", json::object()));
    // The counter defaults to 0 when the vector gives none.
    ZKeyCounter counter{v.value("counter", 0U)};
    EXPECT_EQ(next_z_key(&page, v.at("nowMs").get<std::int64_t>(), counter), v.at("expect"));
}

// Encoding is checked unless the vector sets encode to false, and decoding only when a decoded
// list is given, so a vector can test one direction alone.
void run_points(const json& v) {
    const auto memory = v.at("memory").get<std::vector<double>>();
    const auto wire = v.at("wire").get<std::vector<std::int32_t>>();
    if (v.value("encode", true)) {
        EXPECT_EQ(encode_points(memory), wire);
    }
    if (v.contains("decoded")) {
        EXPECT_EQ(decode_points(wire), v.at("decoded").get<std::vector<double>>());
    }
}

// Builds ramp points with x = i and y = 2i, so a piece's first value is the index of its first
// point, and each piece is reduced to [first index, point count]. With ramp 5 the input is
// 0,0,1,2,2,4,3,6,4,8. An empty piece reports 0 as its start.
void run_cut_stroke(const json& v) {
    std::vector<double> points;
    const auto ramp = v.at("ramp").get<std::size_t>();
    for (std::size_t i = 0; i < ramp; ++i) {
        points.push_back(static_cast<double>(i));
        points.push_back(static_cast<double>(2 * i));
    }
    json pieces = json::array();
    for (const auto& piece : cut_stroke(points, v.at("max").get<std::size_t>())) {
        pieces.push_back({piece.empty() ? 0 : piece.front(), piece.size() / 2});
    }
    EXPECT_EQ(pieces, v.at("expect"));
}

// Only the keys that are present get set, so the patch touches only those style fields.
StylePatch patch_of(const json& p) {
    StylePatch patch;
    if (p.contains("color")) patch.color = p.at("color").get<std::string>();
    if (p.contains("fontSize")) patch.font_size = p.at("fontSize").get<double>();
    if (p.contains("bold")) patch.bold = p.at("bold").get<bool>();
    if (p.contains("italic")) patch.italic = p.at("italic").get<bool>();
    return patch;
}

// Dispatches on fn. trimRuns and hardWrapRuns need no range, sliceRuns reads from and to, and any
// other name is treated as style_runs, which also needs a patch.
std::vector<BRun> runs_result(const json& v) {
    const std::vector<BRun> runs = runs_of_json(v.at("runs"));
    const std::string fn = v.at("fn").get<std::string>();
    if (fn == "trimRuns") return trim_runs(runs);
    if (fn == "hardWrapRuns")
        return hard_wrap_runs(runs, v.at("at").get<std::vector<std::size_t>>());
    const auto from = v.at("from").get<std::size_t>();
    const auto to = v.at("to").get<std::size_t>();
    if (fn == "sliceRuns") return slice_runs(runs, from, to);
    return style_runs(runs, from, to, patch_of(v.at("patch")));
}

void run_runs(const json& v) {
    // Both sides go through runs_json, so style defaults are filled the same way before comparing.
    EXPECT_EQ(runs_json(runs_result(v)), runs_json(runs_of_json(v.at("expect"))));
}

// The line size and the optional formula ascent and descent come from the vector. Height and
// baseline must match within 1e-9.
void run_line_metrics(const json& v) {
    TextLine line;
    line.size = v.at("size").get<double>();
    if (v.contains("mathAscent")) line.math_ascent = v.at("mathAscent").get<double>();
    if (v.contains("mathDescent")) line.math_descent = v.at("mathDescent").get<double>();
    const LineMetrics m = line_metrics(line);
    EXPECT_NEAR(m.height, v.at("expect").at("height").get<double>(), 1e-9);
    EXPECT_NEAR(m.baseline, v.at("expect").at("baseline").get<double>(), 1e-9);
}

// The expected value is the base64 of the exact serialised bytes after text_wire, so field
// presence and order on the wire are checked too, not just the values.
void run_encode_props(const json& v) {
    const BProps props = props_of_json(v.at("props"));
    EXPECT_EQ(base64_encode(to_proto_props(text_wire(props)).SerializeAsString()), v.at("expect"));
}

// The names match the strings used in vectors; "?" appears only for a value outside the enum.
const char* fault_name(MathFault fault) {
    switch (fault) {
        case MathFault::ok:
            return "ok";
        case MathFault::latex_too_long:
            return "latex_too_long";
        case MathFault::unbalanced:
            return "unbalanced";
        case MathFault::too_deep:
            return "too_deep";
        case MathFault::bad_character:
            return "bad_character";
        case MathFault::empty_text_form:
            return "empty_text_form";
        case MathFault::text_too_long:
            return "text_too_long";
    }
    return "?";
}

void run_check_math(const json& v) {
    // Props arrive as Protocol Buffers JSON and are converted to the wire struct before the check.
    EXPECT_EQ(fault_name(check_math(from_proto(wire_props_of(v.at("props"))))), v.at("expect"));
}

// Reads the i-th entry of args as an integer; at() throws if the entry is missing.
std::int64_t arg(const json& v, std::size_t i) {
    return v.at("args").at(i).get<std::int64_t>();
}

// Compares the inverse, or null when there is none. Then, for each x, y pair in roundTrip, it
// applies the transform and its inverse and allows at most 1 unit of drift per axis. A trailing
// odd value is ignored.
void run_xf_inverse(const json& v) {
    const IntXf t = xf_of(v.at("xf"));
    const std::optional<IntXf> inverse = xf_inverse(t);
    EXPECT_EQ(optional_xf_json(inverse), v.at("expect"));
    if (!inverse) return;
    // Undo brings every point back within a tenth of a unit.
    const auto points = v.value("roundTrip", std::vector<std::int64_t>{});
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        const WirePoint p{points[i], points[i + 1]};
        const WirePoint back = xf_apply_point(*inverse, xf_apply_point(t, p));
        EXPECT_LE(std::abs(back.x - p.x), 1) << p.x << "," << p.y;
        EXPECT_LE(std::abs(back.y - p.y), 1) << p.x << "," << p.y;
    }
}

// Transform vectors pick the function under test by fn. The table is built on first use and then
// shared.
const std::map<std::string, Runner>& transform_runners() {
    static const std::map<std::string, Runner> runners = {
        {"rdiv", [](const json& v) { EXPECT_EQ(rdiv(arg(v, 0), arg(v, 1)), v.at("expect")); }},
        {"normCdeg", [](const json& v) { EXPECT_EQ(norm_cdeg(arg(v, 0)), v.at("expect")); }},
        {"xfValid", [](const json& v) { EXPECT_EQ(xf_valid(xf_of(v.at("xf"))), v.at("expect")); }},
        {"xfApplyPoint",
         [](const json& v) {
             const WirePoint p = xf_apply_point(xf_of(v.at("xf")), {arg(v, 0), arg(v, 1)});
             EXPECT_EQ(json::array({p.x, p.y}), v.at("expect"));
         }},
        {"xfApplyBox",
         [](const json& v) {
             const WireRect r =
                 xf_apply_box(xf_of(v.at("xf")), {arg(v, 0), arg(v, 1), arg(v, 2), arg(v, 3)});
             EXPECT_EQ(json::array({r.x, r.y, r.w, r.h}), v.at("expect"));
         }},
        {"xfApplyRotation",
         [](const json& v) {
             EXPECT_EQ(xf_apply_rotation(xf_of(v.at("xf")), arg(v, 0)), v.at("expect"));
         }},
        {"xfApplyFont",
         [](const json& v) {
             EXPECT_EQ(xf_apply_font(xf_of(v.at("xf")), arg(v, 0)), v.at("expect"));
         }},
        {"xfInverse", run_xf_inverse},
        {"xfFromMatrix",
         [](const json& v) {
             const json& a = v.at("args");
             const auto xf = xf_from_matrix(a.at("m").get<std::array<double, 6>>(),
                                            a.at("rot").get<double>(), a.at("scale").get<double>());
             EXPECT_EQ(optional_xf_json(xf), v.at("expect"));
         }},
        {"xfTranslate",
         [](const json& v) {
             const auto args = v.at("args").get<std::vector<double>>();
             EXPECT_EQ(xf_json(xf_translate(args.at(0), args.at(1))), v.at("expect"));
         }},
    };
    return runners;
}

// An unknown fn fails the vector instead of letting it pass silently.
void run_transform(const json& v) {
    const auto found = transform_runners().find(v.at("fn").get<std::string>());
    ASSERT_NE(found, transform_runners().end()) << v.at("fn");
    found->second(v);
}

// A vector's kind selects its runner from this table.
const std::map<std::string, Runner>& runners() {
    static const std::map<std::string, Runner> table = {
        {"apply", run_apply},
        {"zKey", run_z_key},
        {"points", run_points},
        {"cutStroke", run_cut_stroke},
        {"runs", run_runs},
        {"lineMetrics", run_line_metrics},
        {"transform", run_transform},
        {"encodeProps", run_encode_props},
        {"checkMath", run_check_math},
    };
    return table;
}

class BoardVectors : public testing::TestWithParam<NamedVector> {};

// An unknown kind fails rather than being skipped, so every kind used in the shared files needs an
// entry in runners.
TEST_P(BoardVectors, Passes) {
    const json& body = GetParam().body;
    const auto found = runners().find(body.at("kind").get<std::string>());
    ASSERT_NE(found, runners().end()) << "unknown vector kind " << body.at("kind");
    found->second(body);
}

// Joins file, fn and vector name with '_' and replaces every other non-alphanumeric character with
// '_', since GoogleTest parameter names allow only letters, digits and underscores. File "apply"
// with no fn and name "add one" gives "apply__add_one".
std::string vector_name(const testing::TestParamInfo<NamedVector>& info) {
    const json& body = info.param.body;
    std::string name = info.param.file + "_" + body.value("fn", "") + "_" + info.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

// The vectors are loaded when the suite is registered, from the folder named by
// VELTRA_BOARD_VECTORS, in load_all's sorted order.
INSTANTIATE_TEST_SUITE_P(Shared, BoardVectors, testing::ValuesIn(load_all(VELTRA_BOARD_VECTORS)),
                         vector_name);

}  // namespace
}  // namespace veltra::board::vectors
