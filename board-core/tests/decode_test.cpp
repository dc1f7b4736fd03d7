/*
 * Tests parsing and decoding of pb::Op bytes. An unknown field still parses, decodes to OtherKind
 * and applies as nothing while still moving the page's seq. Board-level kinds decode to OtherKind
 * carrying their field number, malformed bytes are refused, and a transform keeps every integer
 * field, including a scale above the int32 range.
 */
#include <gtest/gtest.h>

#include <string>

#include "veltra/board/apply.hpp"
#include "veltra/board/wire/proto_convert.hpp"

namespace veltra::board {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(DecodeOp, UnknownKindDecodesEmptyAndStillAdvancesSeq) {
    // op_id "x", then field 34 (a kind this build does not know) with an empty message.
    const std::string bytes("\x0a\x01x\x92\x02\x00", 6);
    const std::optional<pb::Op> op = parse_op(bytes_of(bytes));
    ASSERT_TRUE(op.has_value());
    EXPECT_EQ(op->kind_case(), pb::Op::KIND_NOT_SET);
    const Op decoded = decode_op(*op);
    ASSERT_TRUE(std::holds_alternative<OtherKind>(decoded.kind));
    EXPECT_EQ(std::get<OtherKind>(decoded.kind).field, 0);
    PageState page = new_page(3);
    // Applying reports no change, yet the page's seq still moves to the 34 passed in.
    const PageChange change = apply_to_page(page, decoded, {"u", 34, 0, PropsMode::replace});
    EXPECT_EQ(change.kind, ChangeKind::none);
    EXPECT_EQ(page.seq, 34U);
}

TEST(DecodeOp, BoardLevelKindsApplyNothing) {
    pb::Op op;
    op.mutable_set_permission()->add_writers("s1");
    const Op decoded = decode_op(op);
    ASSERT_TRUE(std::holds_alternative<OtherKind>(decoded.kind));
    EXPECT_EQ(std::get<OtherKind>(decoded.kind).field, pb::Op::kSetPermission);
}

TEST(DecodeOp, BytesThatAreNotAnOpAreRefused) {
    // Each of these byte strings must be refused as a whole rather than parsed in part.
    for (const std::string& bytes : {std::string("\xff\xff\xff", 3), std::string("\x0a\x05x", 3),
                                     std::string("\x52\x03\x0a\x01", 4)}) {
        EXPECT_FALSE(parse_op(bytes_of(bytes)).has_value());
    }
}

TEST(DecodeOp, TransformCarriesEveryField) {
    pb::Op op;
    pb::TransformObjects& t = *op.mutable_transform_objects();
    t.add_ids("a");
    t.set_a(1), t.set_b(-2), t.set_c(3), t.set_d(-4), t.set_e(5), t.set_f(-6);
    t.set_rotation(-7);
    // 4000000000 is past the int32 maximum, so scale must stay unsigned all the way through
    // decoding.
    t.set_scale(4000000000U);
    const Op decoded = decode_op(op);
    const auto& kind = std::get<TransformObjectsKind>(decoded.kind);
    EXPECT_EQ(kind.ids, std::vector<std::string>{"a"});
    const IntXf expected{1, -2, 3, -4, 5, -6, -7, 4000000000};
    EXPECT_EQ(kind.xf, expected);
}

}  // namespace
}  // namespace veltra::board
