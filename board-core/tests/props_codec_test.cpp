/*
 * Tests the conversions between in-memory props (BProps), their wire struct (WireProps) and the
 * ObjectProps protocol message. The cases pin which values count as present. False flags and a
 * zero rotation set locally must still be sent, while empty strings, a zero brush and false flags
 * read from the wire count as absent. Widths and font sizes round to integers of at least 1, and
 * text boxes get explicit style fields before sending.
 */
#include "veltra/board/props_codec.hpp"

#include <gtest/gtest.h>

#include "veltra/board/wire/proto_convert.hpp"

namespace veltra::board {
namespace {

// A merging server only overwrites the fields a message carries, so cleared flags must keep their
// presence in the proto; otherwise an earlier true value would survive.
TEST(PropsCodec, FlagsClearedLocallyStillReachAMergingServer) {
    BProps props;
    props.trace = false;
    props.dashed = false;
    props.locked = false;
    props.rotation = 0;
    const WireProps wire = to_wire_props(props);
    EXPECT_EQ(wire.trace, false);
    EXPECT_EQ(wire.dashed, false);
    EXPECT_EQ(wire.locked, false);
    EXPECT_EQ(wire.rotation, 0);
    const pb::ObjectProps proto = to_proto(wire);
    EXPECT_TRUE(proto.has_trace());
    EXPECT_TRUE(proto.has_dashed());
}

TEST(PropsCodec, SizesAndFontSizesRoundToWireIntegers) {
    struct Case {
        double size;
        std::uint32_t wire;
    };
    // 0.4 rises to the minimum of 1, 2.5 rounds half up to 3, -3 is raised to 1, and 3.49 rounds
    // down to 3.
    for (const Case c : {Case{0.4, 1}, Case{2.5, 3}, Case{-3, 1}, Case{3.49, 3}, Case{8, 8}}) {
        BProps props;
        props.size = c.size;
        props.runs = std::vector<BRun>{{{"red", c.size, false, false}, "a", std::nullopt}};
        const WireProps wire = to_wire_props(props);
        EXPECT_EQ(wire.size, c.wire) << c.size;
        EXPECT_EQ(wire.runs->front().font_size, c.wire) << c.size;
        // A run without a formula goes out with an empty math string.
        EXPECT_EQ(wire.runs->front().math, "");
    }
}

TEST(PropsCodec, EmptyOrFalseWireValuesReadAsAbsent) {
    WireProps wire;
    wire.color = "";
    wire.asset_id = "";
    wire.brush = 0;
    wire.trace = false;
    wire.dashed = false;
    wire.bold = false;
    wire.italic = false;
    wire.runs = std::vector<WireRun>{{"one", "red", 30, false, false, ""}};
    const BProps props = from_wire_props(wire);
    // The single run is dropped as well, leaving props equal to a default-constructed BProps.
    EXPECT_EQ(props, BProps{});
}

// Fields the wire marks as set stay set even when zero or empty, unlike the fields in the previous
// test, which read as absent by their value.
TEST(PropsCodec, PresentZeroValuesStayPresent) {
    WireProps wire;
    wire.size = 0;
    wire.text = "";
    wire.font_size = 0;
    wire.rotation = 0;
    wire.locked = false;
    const BProps props = from_wire_props(wire);
    EXPECT_EQ(props.size, 1.0) << "a width is read as at least 1, as it is sent";
    EXPECT_EQ(props.text, "");
    EXPECT_EQ(props.font_size, 0.0);
    EXPECT_EQ(props.rotation, 0.0);
    EXPECT_EQ(props.locked, false);
}

TEST(PropsCodec, TextWireMakesStyleExplicitOnTextBoxesOnly) {
    BProps text;
    text.text = "ab";
    text.runs = std::vector<BRun>{{{"red", 30, false, false}, "a", std::nullopt},
                                  {{"blue", 30, false, false}, "x", std::nullopt}};
    // The runs join to "ax", not to the box text "ab", so they are cleared. The result keeps an
    // empty runs vector rather than none, and it still reaches the proto as a present runs field.
    const BProps out = text_wire(text);
    EXPECT_EQ(out.bold, false);
    EXPECT_EQ(out.italic, false);
    ASSERT_TRUE(out.runs.has_value());
    EXPECT_TRUE(out.runs->empty()) << "runs that do not join to the text are cleared";
    EXPECT_TRUE(to_proto_props(out).has_runs());

    BProps stroke;
    stroke.points = {1, 2};
    // Props without text, such as a stroke's points, pass through unchanged.
    EXPECT_EQ(text_wire(stroke), stroke);
}

TEST(PropsCodec, ProtoRoundTripKeepsEveryField) {
    BProps props;
    props.color = "purple";
    props.size = 8;
    props.box = Rect{1.5, -2, 30, 40.1};
    props.text = "a😀b";
    props.font_size = 56;
    props.asset_id = "img";
    props.points = {1, 2, 3.3, -4};
    props.rotation = -17999;
    props.locked = true;
    props.trace = true;
    props.dashed = true;
    props.brush = 2;
    // Ink is raw bytes, here a zero byte and 0xFF, and the round trip compares them byte for byte.
    props.ink = std::string("\x00\xff", 2);
    props.bold = true;
    props.italic = true;
    props.runs = std::vector<BRun>{{{"red", 30, true, true}, "a😀", std::nullopt},
                                   {{"red", 30, true, true}, "b", std::string("\\sqrt{2}")}};
    // Serialising and then parsing sends the round trip through real bytes, not just through the
    // message object.
    const std::string bytes = to_proto_props(props).SerializeAsString();
    pb::ObjectProps parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    EXPECT_EQ(from_proto_props(parsed), props);
}

}  // namespace
}  // namespace veltra::board
