// Seeded random operations: whatever a page goes through, every object must survive the trip to
// the wire and back unchanged, so that a client loading a snapshot sees what live clients see.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "veltra/board/apply.hpp"
#include "veltra/board/constants.hpp"
#include "veltra/board/wire/proto_convert.hpp"

namespace veltra::board {
namespace {

// Generates a reproducible stream of ops from a seed. Ids come from a pool of eight, so later ops
// keep hitting objects made by earlier ones.
class RandomOps {
  public:
    explicit RandomOps(std::uint64_t seed) : rng_(seed) {}

    // Picks one of six op kinds with equal odds; any field that is not set stays at its proto
    // default.
    pb::Op next() {
        pb::Op op;
        switch (pick(0, 5)) {
            case 0:
                *op.mutable_add_object()->mutable_object() = object();
                break;
            case 1: {
                pb::SetProps& set = *op.mutable_set_props();
                set.set_id(id());
                *set.mutable_props() = props();
                break;
            }
            case 2:
                transform(*op.mutable_transform_objects());
                break;
            case 3:
                op.mutable_delete_()->set_id(id());
                break;
            case 4:
                // Only one object id is added, and the clear is limited to authors.
                op.mutable_clear_page()->add_object_ids(id()),
                    op.mutable_clear_page()->set_scope(pb::CLEAR_SCOPE_AUTHORS);
                break;
            default:
                // The z key is drawn from the same eight-value pool as ids, so keys repeat and
                // often compare equal.
                op.mutable_reorder()->set_id(id()), op.mutable_reorder()->set_z_key(id());
                break;
        }
        return op;
    }

  private:
    // Both bounds are inclusive, as they are for uniform_int_distribution.
    std::int64_t pick(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(rng_);
    }
    // Mostly board-sized values, sometimes anything a sint32 holds.
    std::int32_t coord() {
        return static_cast<std::int32_t>(pick(0, 9) == 0 ? pick(INT32_MIN, INT32_MAX)
                                                         : pick(-20000, 20000));
    }
    // Only o0 to o7 exist, so ops often target the same object.
    std::string id() { return "o" + std::to_string(pick(0, 7)); }

    // Each optional field is set with even odds, and trace with one in three. Font sizes span the
    // whole uint32 range, and points take 0 to 12 coordinates, so extreme values reach the
    // decoder.
    pb::ObjectProps props() {
        pb::ObjectProps p;
        const auto points = pick(0, 12);
        for (std::int64_t i = 0; i < points; ++i) p.add_points(coord());
        if (pick(0, 1) == 0) {
            p.mutable_box()->set_x(coord()), p.mutable_box()->set_y(coord());
            p.mutable_box()->set_w(coord()), p.mutable_box()->set_h(coord());
        }
        if (pick(0, 1) == 0) p.set_rotation(static_cast<std::int32_t>(pick(-40000, 40000)));
        if (pick(0, 1) == 0) p.set_font_size(static_cast<std::uint32_t>(pick(0, UINT32_MAX)));
        if (pick(0, 1) == 0) p.set_size(static_cast<std::uint32_t>(pick(0, 20)));
        if (pick(0, 2) == 0) p.set_trace(pick(0, 1) == 0);
        if (pick(0, 1) == 0) {
            // The runs' texts "a" and "b" join to the box text "ab".
            p.set_text("ab");
            for (const char* text : {"a", "b"}) {
                pb::TextRun& run = *p.mutable_runs()->add_items();
                run.set_text(text);
                run.set_font_size(static_cast<std::uint32_t>(pick(0, 200)));
            }
        }
        return p;
    }

    pb::BoardObject object() {
        pb::BoardObject o;
        o.set_id(id());
        // Type values 0 to 10 are cast straight into the enum.
        o.set_type(static_cast<pb::ObjectType>(pick(0, 10)));
        o.set_z_key(id());
        *o.mutable_props() = props();
        return o;
    }

    // Draws four ids, which may repeat. Matrix entries range up to ±50 million, translations up to
    // ±1 million, rotation up to ±36000, and scale from 50 thousand to 50 million.
    void transform(pb::TransformObjects& t) {
        for (int i = 0; i < 4; ++i) t.add_ids(id());
        const auto m = [&] { return static_cast<std::int32_t>(pick(-50'000'000, 50'000'000)); };
        t.set_a(m()), t.set_b(m()), t.set_c(m()), t.set_d(m());
        t.set_e(static_cast<std::int32_t>(pick(-1'000'000, 1'000'000)));
        t.set_f(static_cast<std::int32_t>(pick(-1'000'000, 1'000'000)));
        t.set_rotation(static_cast<std::int32_t>(pick(-36000, 36000)));
        t.set_scale(static_cast<std::uint32_t>(pick(50'000, 50'000'000)));
    }

    std::mt19937_64 rng_;
};

// Encodes each object to a BoardObject, parses the bytes back and requires the decoded object to
// equal the live one. The failure message names the seed, step and object, so a failing run can be
// replayed.
void expect_snapshot_equals_live(const PageState& page, std::uint64_t seed, int step) {
    for (const auto& [id, object] : page.objects) {
        const pb::BoardObject wire = to_proto_object(object);
        pb::BoardObject parsed;
        ASSERT_TRUE(parsed.ParseFromString(wire.SerializeAsString()));
        ASSERT_EQ(from_proto_object(parsed), object)
            << "seed " << seed << " step " << step << " object " << id << "\n"
            << wire.DebugString();
        // Deltas between clamped positions.
        for (const std::int32_t v : wire.props().points()) {
            // Two positions each within ±coord_limit differ by at most 2 × coord_limit, so this
            // bound must hold for every wire point.
            ASSERT_LE(std::abs(static_cast<std::int64_t>(v)), 2 * coord_limit)
                << wire.DebugString();
        }
    }
}

// Runs 50 seeds in both props modes, with 1000 ops each. A fresh RandomOps per mode replays the
// same ops, so replace and merge run on identical input.
TEST(RandomOps, SnapshotsEqualLivePagesInBothModes) {
    for (std::uint64_t seed = 1; seed <= 50; ++seed) {
        for (const PropsMode mode : {PropsMode::replace, PropsMode::merge}) {
            RandomOps ops(seed);
            PageState page;
            for (int step = 0; step < 1000; ++step) {
                (void)apply_to_page(page, decode_op(ops.next()), {"u", std::nullopt, 0, mode});
                expect_snapshot_equals_live(page, seed, step);
                // An ASSERT inside the helper only leaves the helper, so the test stops here at
                // the first fatal failure instead of repeating it for every later step and seed.
                if (testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

}  // namespace
}  // namespace veltra::board
