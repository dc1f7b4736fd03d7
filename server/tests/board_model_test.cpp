// The board model of the server: which operations it refuses and why, the one answer per op id,
// history and snapshots, and the GraphQL fields and control actions that open boards.
#include <chrono>
#include <functional>
#include <numeric>
#include <thread>

#include "board_fixture.hpp"
#include "boards/collab_http.hpp"
#include "veltra/board/apply.hpp"
#include "veltra/board/wire/proto_convert.hpp"

namespace veltra::server::testing {
namespace {

using nlohmann::json;

// One operation as somebody sends it.
struct Attempt {
    // The board the op is sent to, which is also the board whose head is compared before and
    // after.
    std::string board_id;
    std::string uid;
    BoardRole role;
    pb::Op op;
    // 0 lets submit use the op's serialized size.
    std::size_t encoded_bytes = 0;
};

struct RejectCase {
    const char* name;
    // Runs on the fixture, may submit setup operations first, and returns the attempt that must be
    // refused.
    std::function<Attempt(BoardFixture&)> prepare;
    pb::RejectReason reason;
};

Attempt by_teacher(const BoardFixture& f, pb::Op op) {
    return {f.class_board_, teacher_id, BoardRole::staff, std::move(op)};
}

Attempt by_student(const BoardFixture& f, pb::Op op) {
    return {f.class_board_, student_id, BoardRole::student, std::move(op)};
}

// The student may write on the class board.
void granted(BoardFixture& f) {
    // The ASSERT returns only from this helper, but it fails the test if the grant is not
    // acknowledged.
    ASSERT_TRUE(f.as_teacher(grant(student_id)).has_ack());
}

pb::Op with_math(pb::Op op, const std::string& latex) {
    // Both mutable_add_object calls reach the same object. It becomes a text object with text "x"
    // and one run whose math holds the given LaTeX.
    auto& props = *op.mutable_add_object()->mutable_object()->mutable_props();
    op.mutable_add_object()->mutable_object()->set_type(pb::OBJECT_TYPE_TEXT);
    props.set_text("x");
    auto& run = *props.mutable_runs()->add_items();
    run.set_text("x");
    run.set_math(latex);
    return op;
}

// Yellow by default, the colour the cases treat as the highlighter's.
pb::Op with_color(pb::Op op, const std::string& color = "yellow") {
    op.mutable_add_object()->mutable_object()->mutable_props()->set_color(color);
    return op;
}

// Each row runs on a freshly built fixture, so any setup operations a row submits never affect
// another row.
std::vector<RejectCase> reject_cases() {
    return {
        {"student without writing rights",
         [](BoardFixture& f) { return by_student(f, add_stroke(f.first_page_, "s1")); },
         pb::REJECT_REASON_NO_PERMISSION},
        {"a writer sent out of the class, on a connection opened before",
         [](BoardFixture& f) {
             granted(f);
             // The removal is written straight to the database while the writer keeps its rights,
             // and the next submit is refused without reconnecting.
             f.sql(
                 "INSERT INTO removals (class_session_id, account_id, removed_at) "
                 "VALUES (?1, ?2, 0)",
                 {open_class, student_id});
             return by_student(f, add_stroke(f.first_page_, "s1"));
         },
         pb::REJECT_REASON_NO_PERMISSION},
        {"student sends a staff-only kind",
         [](BoardFixture& f) {
             granted(f);
             return by_student(f, clear_page(f.first_page_));
         },
         pb::REJECT_REASON_NO_PERMISSION},
        {"student pins an object",
         [](BoardFixture& f) {
             granted(f);
             auto op = add_stroke(f.first_page_, "s1");
             // Setting the locked flag is refused to a student even on its own new stroke.
             op.mutable_add_object()->mutable_object()->mutable_props()->set_locked(true);
             return by_student(f, op);
         },
         pb::REJECT_REASON_NO_PERMISSION},
        {"student changes the teacher's object",
         [](BoardFixture& f) {
             granted(f);
             // The teacher's stroke t1 exists, so the refusal comes from ownership and not from an
             // unknown object.
             f.as_teacher(add_stroke(f.first_page_, "t1"));
             return by_student(f, set_color(f.first_page_, "t1", "red"));
         },
         pb::REJECT_REASON_NO_PERMISSION},
        {"student adds a page to the class board",
         [](BoardFixture& f) {
             granted(f);
             return by_student(f, add_page("p2"));
         },
         pb::REJECT_REASON_NO_PERMISSION},
        {"a kind only the server writes",
         [](BoardFixture& f) {
             auto op = new_op(f.first_page_);
             // Work-done marks are refused even to staff.
             op.mutable_set_work_done()->set_done(true);
             return by_teacher(f, op);
         },
         pb::REJECT_REASON_NO_PERMISSION},
        {"a client sets a page background image",
         [](BoardFixture& f) {
             auto op = add_page("p2");
             // A background asset id on a new page is refused even to the teacher.
             op.mutable_add_page()->set_background_asset_id("asset-1");
             return by_teacher(f, op);
         },
         pb::REJECT_REASON_NO_PERMISSION},
        {"a text box over 2000 characters",
         [](BoardFixture& f) {
             auto op = add_stroke(f.first_page_, "t1");
             op.mutable_add_object()->mutable_object()->set_type(pb::OBJECT_TYPE_TEXT);
             // 2001 characters, one over the limit; a text box that is too long is refused with
             // the same reason as an oversized op.
             op.mutable_add_object()->mutable_object()->mutable_props()->set_text(
                 std::string(2001, 'a'));
             return by_teacher(f, op);
         },
         pb::REJECT_REASON_OP_TOO_LARGE},
        {"the highlighter's yellow on a stroke",
         [](BoardFixture& f) { return by_teacher(f, with_color(add_stroke(f.first_page_, "t1"))); },
         pb::REJECT_REASON_UNSPECIFIED},
        {"a stroke turned yellow",
         [](BoardFixture& f) {
             f.as_teacher(add_stroke(f.first_page_, "t1"));
             return by_teacher(f, set_color(f.first_page_, "t1", "yellow"));
         },
         pb::REJECT_REASON_UNSPECIFIED},
        {"a transform out of range",
         [](BoardFixture& f) {
             f.as_teacher(add_stroke(f.first_page_, "t1"));
             auto op = new_op(f.first_page_);
             auto& transform = *op.mutable_transform_objects();
             transform.add_ids("t1");
             // a and d equal scale, the same values the accepted move in a later test uses, so
             // only e is out of range.
             transform.set_a(1'000'000);
             transform.set_d(1'000'000);
             transform.set_e(1'000'001);  // a shift past 10^6
             transform.set_scale(1'000'000);
             return by_teacher(f, op);
         },
         pb::REJECT_REASON_UNSPECIFIED},
        {"change of a deleted object",
         [](BoardFixture& f) {
             f.as_teacher(add_stroke(f.first_page_, "t1"));
             // The stroke is added and then deleted, so the id is known but deleted.
             f.as_teacher(delete_object(f.first_page_, "t1"));
             return by_teacher(f, set_color(f.first_page_, "t1", "red"));
         },
         pb::REJECT_REASON_OBJECT_DELETED},
        {"an erased object's id used again, even by staff",
         [](BoardFixture& f) {
             f.as_teacher(add_stroke(f.first_page_, "t1"));
             f.as_teacher(delete_object(f.first_page_, "t1"));
             // Deleted ids are not reused, and the reason stays OBJECT_DELETED even for staff.
             return by_teacher(f, add_stroke(f.first_page_, "t1"));
         },
         pb::REJECT_REASON_OBJECT_DELETED},
        {"a live object's id used again for a new object",
         [](BoardFixture& f) {
             f.as_teacher(add_stroke(f.first_page_, "t1"));
             // Adding the id of a live object is refused with NO_PERMISSION and not with a deleted
             // reason.
             return by_teacher(f, add_stroke(f.first_page_, "t1"));
         },
         pb::REJECT_REASON_NO_PERMISSION},
        {"change of an object that never existed",
         [](BoardFixture& f) { return by_teacher(f, set_color(f.first_page_, "ghost", "red")); },
         pb::REJECT_REASON_UNKNOWN_OBJECT},
        {"delete of an object that never existed",
         [](BoardFixture& f) { return by_teacher(f, delete_object(f.first_page_, "ghost")); },
         pb::REJECT_REASON_UNKNOWN_OBJECT},
        {"a page not on the board",
         [](BoardFixture& f) { return by_teacher(f, add_stroke(f.workspace_page_, "t1")); },
         pb::REJECT_REASON_UNKNOWN_PAGE},
        {"a deleted page",
         [](BoardFixture& f) {
             // p2 is added and then deleted, so the stroke targets a page that no longer exists.
             f.as_teacher(add_page("p2", 1));
             auto remove = new_op();
             remove.mutable_delete_page()->set_page_id("p2");
             f.as_teacher(remove);
             return by_teacher(f, add_stroke("p2", "t1"));
         },
         pb::REJECT_REASON_UNKNOWN_PAGE},
        {"a late operation on a page cleared after its base",
         [](BoardFixture& f) {
             granted(f);
             // base is the head before the clear; a student op based on it arrives after the clear
             // and is refused as PAGE_CHANGED.
             const auto base = f.head(f.class_board_);
             f.as_teacher(clear_page(f.first_page_));
             auto op = add_stroke(f.first_page_, "s1");
             op.set_base_seq(base);
             return by_student(f, op);
         },
         pb::REJECT_REASON_PAGE_CHANGED},
        {"a closed board",
         [](BoardFixture& f) {
             f.control("board-close", {{"sessionId", open_class}});
             return by_teacher(f, add_stroke(f.first_page_, "t1"));
         },
         pb::REJECT_REASON_BOARD_CLOSED},
        {"an operation over 16 KB",
         [](BoardFixture& f) {
             auto op = add_stroke(f.first_page_, "t1");
             auto& points = *op.mutable_add_object()->mutable_object()->mutable_props();
             // 9000 more point values push the op well past 16 KB.
             for (int i = 0; i < 9000; ++i) points.add_points(1000);
             return by_teacher(f, op);
         },
         pb::REJECT_REASON_OP_TOO_LARGE},
        {"a student draws on another page than the current one",
         [](BoardFixture& f) {
             granted(f);
             // p2 is added at index 1 while the first page stays current, so the student's stroke
             // lands on a page other than the current one.
             f.as_teacher(add_page("p2", 1));
             return by_student(f, add_stroke("p2", "s1"));
         },
         pb::REJECT_REASON_WRONG_PAGE},
        {"a 51st page",
         [](BoardFixture& f) {
             // The board starts with one page, and i from 2 to 50 adds 49 more, making 50; p51
             // would be the 51st.
             for (int i = 2; i <= 50; ++i) f.as_teacher(add_page("p" + std::to_string(i), 0));
             return by_teacher(f, add_page("p51"));
         },
         pb::REJECT_REASON_PAGE_LIMIT},
        {"deleting the last page",
         [](BoardFixture& f) {
             auto op = new_op();
             op.mutable_delete_page()->set_page_id(f.workspace_page_);
             // The owner's workspace has just one page, and the page limit also guards the lower
             // end.
             return Attempt{f.workspace_, student_id, BoardRole::owner, op};
         },
         pb::REJECT_REASON_PAGE_LIMIT},
        {"restoring a clear after 10 s",
         [](BoardFixture& f) {
             f.as_teacher(add_stroke(f.first_page_, "t1"));
             // The seq in the clear's ack is the one a restore names. 10,001 ms puts it just past
             // the 10 s window.
             const auto cleared = f.as_teacher(clear_page(f.first_page_)).ack().seq();
             f.set_now(f.now() + 10'001);
             auto op = new_op(f.first_page_);
             op.mutable_restore()->set_clear_seq(cleared);
             return by_teacher(f, op);
         },
         pb::REJECT_REASON_UNDO_EXPIRED},
        {"restoring something that is not a clear",
         [](BoardFixture& f) {
             auto op = new_op(f.first_page_);
             // On a freshly opened board seq 1 exists but is not a clear.
             op.mutable_restore()->set_clear_seq(1);
             return by_teacher(f, op);
         },
         pb::REJECT_REASON_UNDO_EXPIRED},
        {"a permission change that arrives just over 5 s late",
         [](BoardFixture& f) {
             auto op = grant(student_id);
             // 5001 ms old, 1 ms over the 5 s allowed for permission changes.
             op.set_sent_ms(static_cast<std::uint64_t>(f.now() - 5'001));
             return by_teacher(f, op);
         },
         pb::REJECT_REASON_STALE},
        {"a clear that arrives just over 9.5 s late",
         [](BoardFixture& f) {
             auto op = clear_page(f.first_page_);
             // 9501 ms old, 1 ms over the 9.5 s allowed for clears.
             op.set_sent_ms(static_cast<std::uint64_t>(f.now() - 9'501));
             return by_teacher(f, op);
         },
         pb::REJECT_REASON_STALE},
        {"a formula with unbalanced braces",
         [](BoardFixture& f) {
             // The fraction lacks its closing brace.
             return by_teacher(f, with_math(add_stroke(f.first_page_, "t1"), "\\frac{1}{2"));
         },
         pb::REJECT_REASON_MATH_INVALID},
    };
}

TEST_F(BoardFixture, EachRefusalHasItsReasonAndChangesNothing) {
    for (const auto& row : reject_cases()) {
        // The row builds its attempt first. The head is taken after that setup, so the comparison
        // covers only the refused op.
        const Attempt attempt = row.prepare(*this);
        const auto before = head(attempt.board_id);
        const auto reply =
            submit(attempt.board_id, attempt.uid, attempt.role, attempt.op, attempt.encoded_bytes);
        ASSERT_TRUE(reply.has_reject()) << row.name << ": " << reply.DebugString();
        EXPECT_EQ(reply.reject().reason(), row.reason) << row.name;
        // The refusal echoes the op id it answers.
        EXPECT_EQ(reply.reject().op_id(), attempt.op.op_id()) << row.name;
        EXPECT_EQ(head(attempt.board_id), before) << row.name;
        // A fresh fixture follows each row; gtest's own TearDown later closes the last one.
        TearDown();
        SetUp();
    }
}

TEST_F(BoardFixture, AcceptedEdgesOfTheRules) {
    // The student gets writing rights first, so every refusal below stems from a rule other than
    // permission.
    granted(*this);
    // A student draws on the current page and changes its own stroke.
    EXPECT_TRUE(as_student(add_stroke(first_page_, "s1")).has_ack());
    EXPECT_TRUE(as_student(set_color(first_page_, "s1", "red")).has_ack());
    // Deleting an object already deleted is acknowledged.
    EXPECT_TRUE(as_student(delete_object(first_page_, "s1")).has_ack());
    // The second delete of the same object is acknowledged, not refused.
    EXPECT_TRUE(as_student(delete_object(first_page_, "s1")).has_ack());
    // On its own work: yellow is the highlighter's; a text box takes 2000 characters, counted as
    // the clients count them (UTF-16 units: "ệ" is one).
    auto highlight = with_color(add_stroke(workspace_page_, "h1"));
    highlight.mutable_add_object()->mutable_object()->set_type(pb::OBJECT_TYPE_HIGHLIGHT);
    // The owner's highlight on its own workspace page is accepted in yellow.
    EXPECT_TRUE(submit(workspace_, student_id, BoardRole::owner, highlight).has_ack());
    auto text = add_stroke(workspace_page_, "x1");
    text.mutable_add_object()->mutable_object()->set_type(pb::OBJECT_TYPE_TEXT);
    std::string full;
    // 2000 copies fill the limit exactly as the clients count it, although their UTF-8 byte length
    // is much larger.
    for (int i = 0; i < 2000; ++i) full += "ệ";
    text.mutable_add_object()->mutable_object()->mutable_props()->set_text(full);
    EXPECT_TRUE(submit(workspace_, student_id, BoardRole::owner, text).has_ack());
    // The owner manages the pages of its workspace.
    EXPECT_TRUE(submit(workspace_, student_id, BoardRole::owner, add_page("w2", 1)).has_ack());
    // A clear is undone within 10 s and its objects come back.
    as_teacher(add_stroke(first_page_, "t1"));
    const auto cleared = as_teacher(clear_page(first_page_));
    ASSERT_TRUE(cleared.has_ack());
    ASSERT_TRUE(cleared.ack().has_canonical());
    // The canonical copy of the clear lists the ids it removed: here the single stroke t1.
    EXPECT_EQ(cleared.ack().canonical().clear_page().object_ids_size(), 1);
    // 9 s is still inside the 10 s window for undoing a clear.
    set_now(now() + 9'000);
    auto restore = new_op(first_page_);
    restore.mutable_restore()->set_clear_seq(cleared.ack().seq());
    EXPECT_TRUE(as_teacher(restore).has_ack());
    // The restore brings t1 back, so the page holds one object again.
    EXPECT_EQ(boards_->snapshot(class_board_, first_page_)->objects_size(), 1);
    // Commands near the end of their window of lateness (5 s, 9.5 s) are still taken; the
    // server's clock runs on while the test works, hence the half second.
    auto late_grant = grant(classmate_id);
    late_grant.set_sent_ms(static_cast<std::uint64_t>(now() - 4'500));
    EXPECT_TRUE(as_teacher(late_grant).has_ack());
    auto late_clear = clear_page(first_page_);
    late_clear.set_sent_ms(static_cast<std::uint64_t>(now() - 9'000));
    EXPECT_TRUE(as_teacher(late_clear).has_ack());
}

TEST_F(BoardFixture, CollidingZKeysGetASuffixInTheCanonicalCopy) {
    // Both strokes use z key "k5". Only the second collides and gets a changed key in its
    // canonical copy.
    as_teacher(add_stroke(first_page_, "t1", "k5"));
    const auto reply = as_teacher(add_stroke(first_page_, "t2", "k5"));
    ASSERT_TRUE(reply.ack().has_canonical());
    const auto& key = reply.ack().canonical().add_object().object().z_key();
    EXPECT_NE(key, "k5");
    EXPECT_TRUE(key.starts_with("k5"));
    // The unchanged operation is acknowledged without a canonical copy.
    EXPECT_FALSE(as_teacher(add_stroke(first_page_, "t3", "k9")).ack().has_canonical());
}

TEST_F(BoardFixture, AResentOperationGetsItsFirstAnswer) {
    const auto stroke = add_stroke(first_page_, "t1");
    const auto first = as_teacher(stroke);
    as_teacher(add_stroke(first_page_, "t2"));
    // The same op, with the same op id, is sent again after t2.
    const auto again = as_teacher(stroke);
    ASSERT_TRUE(again.has_ack());
    EXPECT_EQ(again.ack().seq(), first.ack().seq());
    // Only t2 was committed after the first send, so the resend added nothing.
    EXPECT_EQ(head(class_board_), first.ack().seq() + 1);

    // A refusal is final too, even once the sender would be allowed.
    const auto refused = add_stroke(first_page_, "s1");
    EXPECT_TRUE(as_student(refused).has_reject());
    granted(*this);
    // The refused op is resent after the grant and still gets its stored refusal.
    const auto repeated = as_student(refused);
    ASSERT_TRUE(repeated.has_reject());
    EXPECT_EQ(repeated.reject().reason(), pb::REJECT_REASON_NO_PERMISSION);

    // The answer outlives the server: a fresh model reads it back.
    Boards restarted(*store_, clock_);
    const auto after_restart = restarted.submit(class_board_, {teacher_id, BoardRole::staff, 0},
                                                stroke, stroke.ByteSizeLong());
    EXPECT_EQ(after_restart.reply.ack().seq(), first.ack().seq());
    // No committed value means the resend after the restart changed nothing.
    EXPECT_FALSE(after_restart.committed.has_value());
}

TEST_F(BoardFixture, HistoryIsContiguousAndPaged) {
    // One page add and six strokes spread across two pages, with three on p2.
    as_teacher(add_page("p2", 1));
    for (int i = 0; i < 6; ++i) {
        as_teacher(add_stroke(i % 2 == 0 ? first_page_ : "p2", "t" + std::to_string(i)));
    }
    std::vector<std::uint64_t> seqs;
    std::uint64_t since = 0;
    for (bool more = true; more;) {
        // At most 3 ops per call. Every page reports the current head, and more marks whether
        // further ops remain.
        const auto page = boards_->history(class_board_, since, 3, "").value();
        EXPECT_EQ(page.head_seq(), head(class_board_));
        EXPECT_LE(page.ops_size(), 3);
        for (const auto& record : page.ops()) seqs.push_back(record.seq());
        more = page.more();
        // The next call starts after the last seq returned; an empty page leaves since as it was.
        if (page.ops_size() > 0) since = page.ops(page.ops_size() - 1).seq();
    }
    // Filled with 1 to head, so the paged history must have no gaps and no repeats, starting at
    // seq 1.
    std::vector<std::uint64_t> expected(head(class_board_));
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(seqs, expected);

    // A limit of 0 returns the page's whole history at once, with more false.
    const auto of_page = boards_->history(class_board_, 0, 0, "p2").value();
    EXPECT_FALSE(of_page.more());
    EXPECT_EQ(of_page.ops_size(), 4);  // the page itself and its three strokes
    // The teacher wrote every op on p2.
    for (const auto& record : of_page.ops()) EXPECT_EQ(record.uid(), teacher_id);
}

// The page a client rebuilds from a snapshot and the history after it, with the board model.
std::vector<std::string> rebuilt_objects(const pb::PageSnapshot& snapshot,
                                         const pb::GetOpsResponse& later) {
    // Starts from the snapshot's seq and objects, then applies each later op in merge mode at its
    // own seq. It serializes the objects in board order so they can be compared byte by byte.
    board::PageState page = board::new_page(snapshot.seq());
    for (const auto& object : snapshot.objects()) {
        page.objects.emplace(object.id(), board::from_proto_object(object));
    }
    for (const auto& record : later.ops()) {
        board::ApplyContext context;
        context.seq = record.seq();
        context.mode = board::PropsMode::merge;
        board::apply_to_page(page, board::decode_op(record.op()), context);
    }
    std::vector<std::string> encoded;
    for (const auto* object : board::ordered(page)) {
        encoded.push_back(board::to_proto_object(*object).SerializeAsString());
    }
    return encoded;
}

std::vector<std::string> live_objects(const pb::PageSnapshot& snapshot) {
    // Copies each object with its uid cleared, so the comparison with rebuilt_objects ignores
    // authorship.
    std::vector<std::string> encoded;
    // Taking the object by value leaves the snapshot itself untouched.
    for (auto object : snapshot.objects()) {
        object.clear_uid();
        encoded.push_back(object.SerializeAsString());
    }
    return encoded;
}

TEST_F(BoardFixture, SnapshotPlusLaterHistoryEqualsTheLivePage) {
    granted(*this);
    as_teacher(add_stroke(first_page_, "t1", "a"));
    as_student(add_stroke(first_page_, "s1", "b"));
    const auto before = boards_->snapshot(class_board_, first_page_).value();
    // The second object is the student's stroke, so snapshots carry who added each object.
    EXPECT_EQ(before.objects(1).uid(), student_id);

    as_student(set_color(first_page_, "s1", "green"));
    as_teacher(delete_object(first_page_, "t1"));
    // t2 reuses z key "a", which t1 freed when it was deleted.
    as_teacher(add_stroke(first_page_, "t2", "a"));
    auto move = new_op(first_page_);
    auto& xf = *move.mutable_transform_objects();
    xf.add_ids("s1");
    xf.add_ids("t2");
    // Moves s1 and t2 by 250 and -40, with a and d equal to scale.
    xf.set_a(1'000'000);
    xf.set_d(1'000'000);
    xf.set_e(250);
    xf.set_f(-40);
    xf.set_scale(1'000'000);
    ASSERT_TRUE(as_teacher(move).has_ack());

    // Everything on the first page after the snapshot's seq, with no limit.
    const auto later = boards_->history(class_board_, before.seq(), 0, first_page_).value();
    const auto live = boards_->snapshot(class_board_, first_page_).value();
    EXPECT_EQ(rebuilt_objects(before, later), live_objects(live));
    // t1 was deleted, so s1 and t2 remain.
    EXPECT_EQ(live.objects_size(), 2);
}

TEST_F(BoardFixture, StoredSnapshotsKeepTheReplayShort) {
    // snapshot_every + 10 ops, alternating an add and a colour change on the same id (i = 0 and 1
    // use t0), so no id is added twice.
    for (std::size_t i = 0; i < Boards::snapshot_every + 10; ++i) {
        const auto id = "t" + std::to_string(i / 2);  // an id is never added twice
        ASSERT_TRUE(as_teacher(i % 2 == 0 ? add_stroke(first_page_, id, "k" + id)
                                          : set_color(first_page_, id, "red"))
                        .has_ack());
    }
    // The snapshot is written by the housekeeping thread, after the commits: wait for it.
    const auto stored_snapshots = [&] {
        return store_->with([&](Database& db) {
            return first_row(db, "SELECT COUNT(*) FROM board_snapshots WHERE board_id = ?1",
                             {class_board_}, [](Statement& row) { return row.integer(0); })
                .value_or(0);
        });
    };
    // Polls every 10 ms for up to 10 s for the housekeeping write.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stored_snapshots() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Exactly one stored snapshot after snapshot_every + 10 commits.
    EXPECT_EQ(stored_snapshots(), 1);
    // A restarted server rebuilds the page from the stored snapshot and the few later ops.
    Boards restarted(*store_, clock_);
    // The rebuilt page must match the live page byte for byte.
    EXPECT_EQ(restarted.snapshot(class_board_, first_page_)->SerializeAsString(),
              boards_->snapshot(class_board_, first_page_)->SerializeAsString());
}

TEST_F(BoardFixture, GraphqlOpensTheClassBoardAndTheWorkspace) {
    const std::string token = sign_in("an.nguyen");
    // Before any grant the student reads the board without write rights, with its single page at
    // head 1.
    const auto session = call("StudentSessionBoard", {{"id", open_class}}, token);
    const auto& board = session["data"]["classSession"]["board"];
    EXPECT_EQ(board["id"], class_board_);
    EXPECT_EQ(board["kind"], "CLASS");
    EXPECT_EQ(board["canWrite"], false);
    EXPECT_EQ(board["pages"].size(), 1U);
    EXPECT_EQ(board["headSeq"], 1);

    // The control grant raises canWrite, lists the student as a writer, and bumps the permission
    // version to 1.
    control("board-grant", {{"sessionId", open_class}, {"accountId", student_id}});
    const auto read = call("StudentBoard", {{"id", class_board_}}, token);
    EXPECT_EQ(read["data"]["board"]["canWrite"], true);
    EXPECT_EQ(read["data"]["board"]["writers"], json::array({student_id}));
    EXPECT_EQ(read["data"]["board"]["permissionVersion"], 1);

    // ensureWorkspace returns the workspace SetUp already made, not a new one.
    const auto ensured = call("StudentEnsureWorkspace", {{"sessionId", open_class}}, token);
    EXPECT_EQ(ensured["data"]["ensureWorkspace"]["id"], workspace_);
    EXPECT_EQ(ensured["data"]["ensureWorkspace"]["ownerId"], student_id);
    EXPECT_EQ(ensured["data"]["ensureWorkspace"]["canWrite"], true);

    control("board-close", {{"sessionId", open_class}});
    const auto closed = call("StudentBoard", {{"id", class_board_}}, token);
    // After closing, closedAt is set and writing is off.
    EXPECT_TRUE(closed["data"]["board"]["closedAt"].is_string());
    EXPECT_EQ(closed["data"]["board"]["canWrite"], false);
}

TEST_F(BoardFixture, TheTeacherShowsTheBoardAndAssignsWorkThroughControlActions) {
    // The count before counts any notices from setup, so only the two changes below are compared.
    const auto heard_before = recorded_.of_type("session.changed").size();
    const auto hidden = control("board-visible", {{"sessionId", open_class}, {"visible", false}});
    EXPECT_EQ(hidden["boardId"], class_board_);
    EXPECT_EQ(boards_->board_json(class_board_, student_id)["visible"], false);
    control("board-visible", {{"sessionId", open_class}, {"visible", true}});
    EXPECT_EQ(boards_->board_json(class_board_, student_id)["visible"], true);
    // The class heard each change of its board, so students in class read it again at once.
    const auto changed = recorded_.of_type("session.changed");
    // One notice for hiding and one for showing, each naming only the board part.
    ASSERT_EQ(changed.size(), heard_before + 2);
    EXPECT_EQ(changed.back().notice["parts"], json::array({"board"}));

    // work-assign adds an assigned, titled page to the student's workspace and returns its board
    // and page ids.
    const auto assigned = control(
        "work-assign", {{"sessionId", open_class}, {"accountId", student_id}, {"title", "Bài 2"}});
    EXPECT_EQ(assigned["boardId"], workspace_);
    const auto history = boards_->history(workspace_, 0, 0, "");
    ASSERT_TRUE(history);
    const auto& last = history->ops(history->ops_size() - 1).op();
    ASSERT_TRUE(last.has_add_page());
    EXPECT_EQ(last.add_page().page_id(), assigned["pageId"]);
    EXPECT_TRUE(last.add_page().assigned());
    EXPECT_EQ(last.add_page().title(), "Bài 2");
    // The workspace now has its first page and the assigned one.
    EXPECT_EQ(boards_->board_json(workspace_, student_id)["pages"].size(), 2U);

    // Assigning work to the teacher conflicts, and board-visible without "visible" is a bad
    // request.
    EXPECT_EQ(
        control("work-assign", {{"sessionId", open_class}, {"accountId", teacher_id}})["status"],
        409);
    EXPECT_EQ(control("board-visible", {{"sessionId", open_class}})["status"], 400);
}

TEST_F(BoardFixture, NobodyElseSeesAWorkspaceOrAnotherClassBoard) {
    // A student of another school reads null for this class board.
    const auto other_school =
        call("StudentBoard", {{"id", class_board_}}, sign_in("mai.vo", "device-key-2", "hoa-mai"));
    EXPECT_TRUE(other_school["data"]["board"].is_null()) << other_school.dump();
    // The teacher has no workspace of its own. A classmate cannot read the student's workspace,
    // while the teacher can.
    EXPECT_TRUE(
        std::holds_alternative<Refusal>(boards_->ensure_workspace(open_class, teacher_id, "")));
    EXPECT_TRUE(boards_->board_json(workspace_, classmate_id).is_null());
    EXPECT_FALSE(boards_->board_json(workspace_, teacher_id).is_null());
}

HttpRequest collab_get(const std::string& target, const std::optional<std::string>& token) {
    // An HTTP/1.1 GET that always has the X-Requested-With header and, when a token is given, a
    // Bearer authorization.
    HttpRequest request{boost::beast::http::verb::get, target, 11};
    request.set("X-Requested-With", "veltra");
    if (token) request.set(boost::beast::http::field::authorization, "Bearer " + *token);
    return request;
}

TEST_F(BoardFixture, HistoryAndSnapshotsOverHttp) {
    // A token made in the database, since the student app refuses teachers.
    const auto token = token_for(student_id);
    const auto base = "/edu/collab/boards/" + class_board_;
    // 401 without a token or with one that is not a session. 403 for a classmate's workspace and
    // for an outsider on this class board. 404 for an unknown board or page. 400 for a negative
    // since or a limit that is not a number.
    const struct {
        std::string target;
        std::optional<std::string> token;
        unsigned status;
    } cases[] = {
        {base + "/ops?since=0&limit=10", token, 200},
        {base + "/pages/" + first_page_ + "/snapshot", token, 200},
        {base + "/ops?since=0", std::nullopt, 401},
        {base + "/ops?since=0", "not-a-token", 401},
        {"/edu/collab/boards/" + workspace_ + "/ops", token_for(classmate_id), 403},
        {base + "/ops", token_for(outsider_id), 403},
        {"/edu/collab/boards/nope/ops", token, 404},
        {base + "/pages/nope/snapshot", token, 404},
        {base + "/ops?since=-1", token, 400},
        {base + "/ops?since=0&limit=x", token, 400},
    };
    for (const auto& row : cases) {
        const auto response =
            answer_collab_http(collab_get(row.target, row.token), *boards_, *accounts_);
        EXPECT_EQ(response.result_int(), row.status) << row.target;
    }
    as_teacher(add_stroke(first_page_, "t1"));
    // Since 1 skips the board's first op, and the page filter leaves only the new stroke at seq 2.
    const auto ops = answer_collab_http(
        collab_get(base + "/ops?since=1&limit=5&page=" + first_page_, token), *boards_, *accounts_);
    pb::GetOpsResponse decoded;
    // The body is the protobuf encoding of the ops response.
    ASSERT_TRUE(decoded.ParseFromString(ops.body()));
    ASSERT_EQ(decoded.ops_size(), 1);
    EXPECT_EQ(decoded.ops(0).seq(), 2U);
    EXPECT_EQ(decoded.ops(0).op().add_object().object().id(), "t1");
}

}  // namespace
}  // namespace veltra::server::testing
