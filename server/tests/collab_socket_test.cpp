// The board connection over a real WebSocket against the server's HTTP listener in this
// process: greetings, close codes, fan-out in seq order, the operation rate and live frames.
// The hub's monotonic clock is the test's, so rates are driven without waiting.
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <set>
#include <vector>

#include "accounts/credentials.hpp"
#include "collab_socket_fixture.hpp"

namespace veltra::server::testing {
namespace {

using nlohmann::json;

// Each row greets the same class board as a teacher, a granted student or an ungranted classmate,
// and checks the rights and head reported in HelloOk.
TEST_F(CollabSocketTest, TheGreetingCarriesHeadAndRights) {
    // The only grant made, which is why the permission lists one writer at version 1. It also
    // counts as a commit, so the head is 2 here while the untouched board of
    // HistoryOverTheListener has head 1.
    control("board-grant", {{"sessionId", open_class}, {"accountId", student_id}});
    const struct {
        const char* account;
        bool can_write;
        bool teacher;
    } cases[] = {{teacher_id, true, true}, {student_id, true, false}, {classmate_id, false, false}};
    for (const auto& row : cases) {
        auto socket = socket_for(row.account);
        ASSERT_TRUE(socket->accepted());
        EXPECT_EQ(socket->chosen_protocol(), CollabHub::protocol);
        socket->hello(class_board_);
        // value() throws when next() timed out or the socket closed, which fails the test instead
        // of reading an empty frame.
        const auto greeting = socket->next().value();
        ASSERT_TRUE(greeting.has_hello_ok()) << row.account;
        const auto& hello = greeting.hello_ok();
        EXPECT_EQ(hello.head_seq(), 2U) << row.account;
        EXPECT_EQ(hello.can_write(), row.can_write) << row.account;
        EXPECT_EQ(hello.is_teacher(), row.teacher) << row.account;
        EXPECT_EQ(hello.current_page_id(), first_page_);
        EXPECT_EQ(hello.perm().writers_size(), 1);
        EXPECT_EQ(hello.perm().version(), 1U);
        EXPECT_TRUE(hello.has_server_now());
    }
}

// Someone who arrives after the teacher changed the board's settings learns them all: in the
// greeting, in the board query, and the lesson's formula family in every heartbeat.
TEST_F(CollabSocketTest, ALateJoinerLearnsTheTeachersSettings) {
    // Fills a fresh op, sends it as the teacher and requires an Ack. An ASSERT inside the lambda
    // returns only from the lambda, so the test carries on after a failed op.
    const auto staff_op = [&](const std::function<void(pb::Op&)>& fill) {
        auto op = new_op();
        fill(op);
        ASSERT_TRUE(as_teacher(op).has_ack()) << op.DebugString();
    };
    staff_op([&](pb::Op& op) {
        op.mutable_set_showcase()->set_workspace_id(workspace_);
        op.mutable_set_showcase()->set_show_name("An");
    });
    staff_op([](pb::Op& op) { op.mutable_set_stage_source()->set_board_id("tab-1"); });
    staff_op([](pb::Op& op) {
        op.mutable_set_stage_frame()->mutable_frame()->set_w(5000);
        op.mutable_set_stage_frame()->mutable_frame()->set_h(2500);
    });
    // Two playback presses for the same board; the greeting should keep only the later one.
    for (const std::uint64_t position : {1200U, 3400U}) {
        staff_op([&](pb::Op& op) {
            op.mutable_set_playback()->set_board_id("tab-1");
            op.mutable_set_playback()->set_state(pb::PLAYBACK_STATE_PLAYING);
            op.mutable_set_playback()->set_position_ms(position);
        });
    }
    staff_op([](pb::Op& op) {
        op.mutable_set_board_options()->set_show_authors(true);
        op.mutable_set_board_options()->set_math_family(pb::SUBJECT_FAMILY_PHYSICS);
    });
    // This op sets only read_aloud, yet the query below still reports show_authors and the physics
    // family. Options absent from an op are therefore kept, not reset.
    staff_op([](pb::Op& op) { op.mutable_set_board_options()->set_read_aloud(false); });
    const auto head_seq = head(class_board_);

    auto socket = said_hello(student_id, class_board_);
    const auto greeting = socket->next().value();
    ASSERT_TRUE(greeting.has_hello_ok());
    const auto& hello = greeting.hello_ok();
    EXPECT_EQ(hello.showcase().workspace_id(), workspace_);
    // The showcase names the workspace's owner as well as the teacher who put it on show.
    EXPECT_EQ(hello.showcase().owner_uid(), student_id);
    EXPECT_EQ(hello.showcase().by_uid(), teacher_id);
    EXPECT_EQ(hello.showcase().show_name(), "An");
    EXPECT_EQ(hello.stage().board_id(), "tab-1");
    EXPECT_EQ(hello.stage().by_uid(), teacher_id);
    EXPECT_EQ(hello.stage().seq(), head_seq - 5);  // the stage source came fifth from the end
    // The frame came in its own op after the source, yet the greeting carries it with the stage.
    EXPECT_EQ(hello.stage().frame().w(), 5000U);
    EXPECT_EQ(hello.stage().frame().h(), 2500U);
    ASSERT_EQ(hello.playbacks_size(), 1);  // the later press replaced the earlier one
    EXPECT_EQ(hello.playbacks(0).position_ms(), 3400U);
    // Only the two option ops followed the later press, so it sits at head - 2.
    EXPECT_EQ(hello.playbacks(0).seq(), head_seq - 2);
    EXPECT_TRUE(hello.playbacks(0).has_at());

    // The same settings are read through the StudentBoard query with the student's own token.
    const auto board =
        call("StudentBoard", {{"id", class_board_}}, token_for(student_id))["data"]["board"];
    EXPECT_EQ(board["showAuthors"], true);
    EXPECT_EQ(board["spotlightSound"], true);  // never set: its default
    EXPECT_EQ(board["readAloud"], false);
    EXPECT_EQ(board["mathFamily"], "PHYSICS");
    EXPECT_EQ(board["stage"], (json{{"kind", "BOARD"},
                                    {"boardId", "tab-1"},
                                    {"shareId", nullptr},
                                    {"sharerId", nullptr},
                                    {"changedBy", teacher_id}}));

    // The workspace learns the family chosen on the class board from its heartbeat.
    auto own_work = greeted(student_id, workspace_);
    // Skips frames until a heartbeat, and the empty body is all the loop needs. A closed socket
    // ends it without a value, which the ASSERT below catches.
    std::optional<pb::ServerFrame> beat;
    while ((beat = own_work->any_frame()) && !beat->has_heartbeat()) {
    }
    ASSERT_TRUE(beat.has_value());
    // The workspace is a different board from the class board, yet its heartbeat carries the
    // family chosen there.
    EXPECT_EQ(beat->heartbeat().math_family(), pb::SUBJECT_FAMILY_PHYSICS);
}

// Stopping the showcase and a screen share on the stage, as the board query tells them.
TEST_F(CollabSocketTest, AShowcaseStopsAndAScreenShareTakesTheStage) {
    auto op = new_op();
    op.mutable_set_showcase()->set_workspace_id(workspace_);
    ASSERT_TRUE(as_teacher(op).has_ack());
    op = new_op();
    op.mutable_set_showcase();  // no workspace: the showcase stops
    ASSERT_TRUE(as_teacher(op).has_ack());
    op = new_op();
    // A stage source naming a share and its screen board. The greeting shows screen-1 as the stage
    // board, and the query reports kind SCREEN with the sharer.
    op.mutable_set_stage_source()->set_share_id("share-1");
    op.mutable_set_stage_source()->set_share_uid(teacher_id);
    op.mutable_set_stage_source()->set_screen_board_id("screen-1");
    ASSERT_TRUE(as_teacher(op).has_ack());

    auto socket = said_hello(student_id, class_board_);
    const auto hello = socket->next().value().hello_ok();
    // The second SetShowcase, which named no workspace, leaves no showcase in the greeting at all.
    EXPECT_FALSE(hello.has_showcase());
    EXPECT_EQ(hello.stage().board_id(), "screen-1");
    EXPECT_EQ(hello.stage().share_id(), "share-1");
    const auto board =
        call("StudentBoard", {{"id", class_board_}}, token_for(student_id))["data"]["board"];
    EXPECT_EQ(board["stage"]["kind"], "SCREEN");
    EXPECT_EQ(board["stage"]["sharerId"], teacher_id);
}

TEST_F(CollabSocketTest, AnUpgradeWithoutTheBoardProtocolIsRefused) {
    // Offers only the bearer token and not CollabHub::protocol, so the handshake fails and
    // accepted() is false.
    auto socket = open({"bearer." + token_for(student_id)});
    EXPECT_FALSE(socket->accepted());
}

// Each row opens or drives a socket into one refusal. It expects the same code on the WebSocket
// close and in the Close frame the server sent just before it.
TEST_F(CollabSocketTest, EveryCloseCodeWithItsCloseFrame) {
    const struct {
        const char* name;
        std::function<Socket(CollabSocketTest&)> open;
        int code;
    } cases[] = {
        {"no sign-in", [](CollabSocketTest& t) { return t.open({CollabHub::protocol}); }, 4401},
        {"a signed-out session",
         [](CollabSocketTest& t) {
             const auto token = t.token_for(student_id);
             // The UPDATE has no WHERE, so every session in the table is marked revoked, including
             // the one just issued.
             t.sql("UPDATE sign_in_sessions SET revoked_reason = 'LOGOUT'");
             return t.open({"bearer." + token, CollabHub::protocol});
         },
         4401},
        {"unknown protocol version",
         [](CollabSocketTest& t) {
             auto socket = t.socket_for(student_id);
             // Protocol version 2 instead of the default 1.
             socket->hello(t.class_board_, 2);
             return socket;
         },
         1002},
        {"no such board",
         [](CollabSocketTest& t) {
             auto socket = t.socket_for(student_id);
             socket->hello("nope");
             return socket;
         },
         4404},
        {"a student removed from the room",
         [](CollabSocketTest& t) {
             // The removal is recorded before Hello, so the student is refused while greeting.
             t.sql(
                 "INSERT INTO removals (class_session_id, account_id, removed_at) "
                 "VALUES (?1, ?2, 0)",
                 {open_class, student_id});
             return t.said_hello(student_id, t.class_board_);
         },
         4404},
        {"a student removed while connected",
         [](CollabSocketTest& t) {
             auto socket = t.greeted(student_id, t.class_board_);
             t.sql(
                 "INSERT INTO removals (class_session_id, account_id, removed_at) "
                 "VALUES (?1, ?2, 0)",
                 {open_class, student_id});
             // The removal row is written first and the hub is then asked to close the student's
             // connections to that class; the greeted socket must see the close.
             t.hub_->close_removed(open_class, student_id);
             return socket;
         },
         4404},
        {"somebody else's workspace",
         [](CollabSocketTest& t) { return t.said_hello(classmate_id, t.workspace_); }, 4403},
        {"a join-link sign-in to another lesson of the same student",
         [](CollabSocketTest& t) {
             // A new token whose session is scoped to another lesson. It is stored under
             // credential_digest, as sign_in_sessions keeps it.
             const auto token = random_token();
             t.sql(
                 "INSERT INTO sign_in_sessions (token_hash, account_id, scope_session_id, "
                 "created_at) VALUES (?1, ?2, 'ses-tv-4a-later', ?3)",
                 {credential_digest(token), student_id, t.now()});
             auto socket = t.open({"bearer." + token, CollabHub::protocol});
             socket->hello(t.class_board_);
             return socket;
         },
         4403},
        {"a student of another class",
         [](CollabSocketTest& t) { return t.said_hello(outsider_id, t.class_board_); }, 4403},
        {"a student asking to watch the lesson",
         [](CollabSocketTest& t) {
             auto socket = t.socket_for(student_id);
             pb::ClientFrame frame;
             frame.mutable_hello()->set_proto_version(1);
             frame.mutable_hello()->set_board_id(t.class_board_);
             // A watch_session_id in Hello is what turns this greeting into a refusal for a
             // student.
             frame.mutable_hello()->set_watch_session_id(open_class);
             socket->send(frame);
             return socket;
         },
         4403},
        {"operations far above the rate",
         [](CollabSocketTest& t) {
             auto socket = t.greeted(teacher_id, t.class_board_);
             // 120 strokes back to back on a clock that never moves.
             // TheClientsFlushPaceIsNeverClosed shows that 40 at once are allowed, so this burst
             // must exceed the rate.
             for (int i = 0; i < 120; ++i)
                 socket->op(add_stroke(t.first_page_, "f" + std::to_string(i)));
             return socket;
         },
         1008},
        // Not a refusal: the client keeps the operation and sends it again after reconnecting.
        {"the database failing while committing",
         [](CollabSocketTest& t) {
             auto socket = t.greeted(teacher_id, t.class_board_);
             // A trigger that aborts every insert into board_ops makes the commit fail the way a
             // disk error would.
             t.sql(
                 "CREATE TRIGGER failing_disk BEFORE INSERT ON board_ops "
                 "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
             socket->op(add_stroke(t.first_page_, "lost-to-the-disk"));
             return socket;
         },
         1013},
    };
    for (const auto& row : cases) {
        auto socket = row.open(*this);
        const auto [code, announced] = socket->close_codes();
        EXPECT_EQ(code, row.code) << row.name;
        EXPECT_EQ(announced, row.code) << row.name;
        // Removing the removals and the trigger after each row lets the next row start from the
        // same database.
        sql("DELETE FROM removals");
        sql("DROP TRIGGER IF EXISTS failing_disk");
    }
}

// Bytes of a client frame holding an operation, as a client might garble them.
std::string op_frame_bytes(const std::string& op_bytes) {
    // Serializes a frame whose op field is empty, drops that field's zero length byte, and appends
    // a varint length and the given bytes. The op payload can then hold anything while the frame
    // around it stays well formed.
    pb::ClientFrame frame;
    frame.mutable_op();
    std::string bytes = frame.SerializeAsString();  // the op field, empty
    bytes.pop_back();                               // its length goes after it
    std::string length;
    google::protobuf::io::StringOutputStream out(&length);
    google::protobuf::io::CodedOutputStream(&out).WriteVarint32(
        static_cast<std::uint32_t>(op_bytes.size()));
    return bytes + length + op_bytes;
}

std::string op_bytes(const std::string& op_id, const std::string& tail = "") {
    // An Op holding only its id, followed by the raw tail. The rows expect the server to answer
    // garbled ops with this id.
    pb::Op op;
    op.set_op_id(op_id);
    return op.SerializeAsString() + tail;
}

// Every operation gets an answer, and the connection goes on: after each case the same
// socket's next stroke is acknowledged.
TEST_F(CollabSocketTest, EveryOperationIsAnsweredAndTheQueueFlowsOn) {
    // Without the grant the student's follow-up strokes would not be acknowledged.
    control("board-grant", {{"sessionId", open_class}, {"accountId", student_id}});
    pb::Op huge = add_stroke(first_page_, "huge");
    // 150,000 points push the serialized frame past the server's frame limit, the case answered
    // with OP_TOO_LARGE.
    for (int i = 0; i < 150'000; ++i)
        huge.mutable_add_object()->mutable_object()->mutable_props()->add_points(100'000 + i);
    const std::string wire_type_7 = "\x0f";
    const std::string field_99 = "\x98\x06\x01";
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::string> op_id;  // none: no answer is due
        pb::RejectReason reason;
    } cases[] = {
        {"an operation that does not decode", op_frame_bytes(op_bytes("garbled", wire_type_7)),
         "garbled", pb::REJECT_REASON_UNSPECIFIED},
        {"an operation over the frame limit",
         [&] {
             pb::ClientFrame frame;
             *frame.mutable_op() = huge;
             return frame.SerializeAsString();
         }(),
         huge.op_id(), pb::REJECT_REASON_OP_TOO_LARGE},
        {"an operation of no kind", op_frame_bytes(op_bytes("no-kind")), "no-kind",
         pb::REJECT_REASON_UNSPECIFIED},
        {"an operation of a kind the server does not know",
         op_frame_bytes(op_bytes("unknown-kind", field_99)), "unknown-kind",
         pb::REJECT_REASON_NO_PERMISSION},
        {"random bytes", std::string("\xff\xfe\x00\x13garbage", 11), std::nullopt,
         pb::REJECT_REASON_UNSPECIFIED},
    };
    // One socket serves every row, so a row that stalled the queue would also fail each later row.
    auto socket = greeted(student_id, class_board_);
    // The next Ack or Reject, past the broadcasts of earlier strokes.
    const auto next_answer = [&] {
        auto frame = socket->next();
        while (frame && frame->has_op_broadcast()) frame = socket->next();
        return frame;
    };
    int strokes = 0;
    std::vector<std::string> accepted;
    // After each bad frame, the same socket sends a good stroke, and that stroke's Ack proves the
    // queue still flows. Rows with an op id must first get a Reject carrying that id and the
    // reason.
    for (const auto& row : cases) {
        socket->send_bytes(row.bytes);
        const auto stroke = add_stroke(first_page_, "after-" + std::to_string(strokes++));
        socket->op(stroke);
        if (row.op_id) {
            const auto refused = next_answer();
            ASSERT_TRUE(refused && refused->has_reject()) << row.name;
            EXPECT_EQ(refused->reject().op_id(), *row.op_id) << row.name;
            EXPECT_EQ(refused->reject().reason(), row.reason) << row.name;
        }
        const auto acked = next_answer();
        ASSERT_TRUE(acked && acked->has_ack()) << row.name << ": the queue stopped";
        EXPECT_EQ(acked->ack().op_id(), stroke.op_id()) << row.name;
        accepted.push_back(stroke.op_id());
    }
    // None of the refused operations was committed.
    const auto history = boards_->history(class_board_, 0, 0, "");
    ASSERT_TRUE(history);
    std::set<std::string> committed;
    for (const auto& record : history->ops()) committed.insert(record.op().op_id());
    for (const auto& row : cases) {
        if (row.op_id) {
            EXPECT_FALSE(committed.contains(*row.op_id)) << row.name;
        }
    }
    for (const auto& id : accepted) EXPECT_TRUE(committed.contains(id)) << id;
}

TEST_F(CollabSocketTest, ASocketThatNeverGreetsIsClosedAsIdle) {
    // start_server replaces io_, hub_ and server_ without stopping the running ones, so the
    // fixture's server is stopped first.
    stop_server();
    CollabLimits impatient;
    // With a 50 ms greeting limit, a socket that opens but never sends Hello is closed with 1008
    // both ways.
    impatient.greeting_ms = 50;
    start_server(impatient);
    auto socket = socket_for(student_id);
    EXPECT_EQ(socket->close_codes(), std::make_pair(1008, 1008));
}

TEST_F(CollabSocketTest, ARevokedSessionIsClosedWhileConnected) {
    const auto token = token_for(student_id);
    auto socket = open({"bearer." + token, CollabHub::protocol});
    socket->hello(class_board_);
    ASSERT_TRUE(socket->next().value().has_hello_ok());
    // Revoking by the token's digest reaches the socket that is already greeted, not only future
    // upgrades.
    hub_->revoke({credential_digest(token)}, "PASSWORD_RESET");
    EXPECT_EQ(socket->close_codes(), std::make_pair(4401, 4401));
}

TEST_F(CollabSocketTest, ASenderThatCannotKeepUpIsClosedWithOverflow) {
    stop_server();
    CollabLimits tight;
    tight.outbox_max_frames = 1;  // the greeting and the first heartbeat cannot both wait
    start_server(tight);
    auto socket = socket_for(student_id);
    socket->hello(class_board_);
    // Only the socket's close code is compared here, not a Close frame.
    EXPECT_EQ(socket->close_codes().first, 1013);
}

TEST_F(CollabSocketTest, CommitsReachEveryConnectionInSeqOrder) {
    control("board-grant", {{"sessionId", open_class}, {"accountId", student_id}});
    auto teacher = greeted(teacher_id, class_board_);
    auto student = greeted(student_id, class_board_);
    // Counting from the first page and the grant, the student's stroke gets seq 3 and the
    // teacher's gets 4. The student's Ack is read before the teacher sends, which fixes that
    // order.
    const auto stroke = add_stroke(first_page_, "s1");
    student->op(stroke);
    // The sender hears its Ack before the broadcast of its own operation.
    const auto ack = student->next().value();
    ASSERT_TRUE(ack.has_ack());
    teacher->op(add_stroke(first_page_, "t1"));

    // Both connections see both commits, in order.
    std::vector<std::uint64_t> seen_by_student;
    std::vector<std::uint64_t> seen_by_teacher;
    // Each connection reads until two broadcasts arrive, skipping Acks and other frames.
    while (seen_by_student.size() < 2) {
        const auto frame = student->next().value();
        if (frame.has_op_broadcast()) seen_by_student.push_back(frame.op_broadcast().seq());
    }
    while (seen_by_teacher.size() < 2) {
        const auto frame = teacher->next().value();
        if (frame.has_op_broadcast()) seen_by_teacher.push_back(frame.op_broadcast().seq());
    }
    EXPECT_EQ(seen_by_student, (std::vector<std::uint64_t>{3, 4}));
    EXPECT_EQ(seen_by_teacher, seen_by_student);

    // A re-sent operation is answered again with its seq and commits nothing new.
    student->op(stroke);
    const auto again = student->next().value();
    ASSERT_TRUE(again.has_ack());
    EXPECT_EQ(again.ack().seq(), ack.ack().seq());

    // The heartbeat carries the head of what this connection was sent.
    for (auto frame = student->any_frame(); frame; frame = student->any_frame()) {
        if (frame->has_heartbeat()) {
            EXPECT_EQ(frame->heartbeat().head_seq(), 4U);
            EXPECT_EQ(frame->heartbeat().perm_version(), 1U);
            break;
        }
    }
}

// The client sends 40 operations at once and then 40 per second; a reconnect flush of a long
// queue keeps that pace for as long as it lasts. Both ways of keeping it pass the server's rate.
TEST_F(CollabSocketTest, TheClientsFlushPaceIsNeverClosed) {
    const struct {
        const char* name;
        int batch;         // operations sent together
        std::int64_t gap;  // clock milliseconds between batches
    } paces[] = {{"one every 25 ms", 1, 25}, {"40 together every second", 40, 1000}};
    for (const auto& pace : paces) {
        auto socket = greeted(teacher_id, class_board_);
        int sent = 0;
        // Sends `count` operations and waits for their Acks, so the server has spent its
        // tokens before the clock moves on.
        const auto flush = [&](int count) {
            // Sends count strokes, each with a distinct id built from the pace name and the
            // running total.
            for (int i = 0; i < count; ++i) {
                socket->op(
                    add_stroke(first_page_, std::string(pace.name) + std::to_string(sent++)));
            }
            // Waits for count Acks and skips broadcasts. A Close or a timeout fails the test and
            // ends this flush.
            for (int acks = 0; acks < count;) {
                const auto frame = socket->next();
                ASSERT_TRUE(frame && !frame->has_close()) << pace.name << ": closed after " << sent;
                if (frame->has_ack()) ++acks;
            }
        };
        // 40 at once, then 5000 ms of clock: 200 batches of 1 every 25 ms, or 5 batches of 40
        // every 1000 ms. Each pace adds 200, so 240 are sent.
        flush(40);
        for (std::int64_t elapsed = 0; elapsed < 5000; elapsed += pace.gap) {
            // Moves the hub's clock, not real time, so the rate refills without sleeping.
            mono_ms_ += pace.gap;
            flush(pace.batch);
        }
        EXPECT_EQ(sent, 240) << pace.name;
    }
}

TEST_F(CollabSocketTest, LiveStrokesAreRelayedAndCancelled) {
    control("board-grant", {{"sessionId", open_class}, {"accountId", student_id}});
    auto teacher = greeted(teacher_id, class_board_);
    auto student = greeted(student_id, class_board_);
    auto classmate = greeted(classmate_id, class_board_);

    pb::ClientFrame progress;
    auto& stroke = *progress.mutable_stroke_progress();
    stroke.set_stroke_id("live-1");
    stroke.set_page_id(first_page_);
    stroke.add_points(10);
    stroke.add_points(20);
    // The uid is forged, and the relayed copy must carry the student's id instead.
    stroke.set_uid("forged");
    student->send(progress);
    // A reader without writing rights cannot draw live.
    classmate->send(progress);
    // An oversized frame is dropped.
    pb::ClientFrame huge = progress;
    huge.mutable_stroke_progress()->set_stroke_id("live-huge");
    for (int i = 0; i < 2000; ++i) huge.mutable_stroke_progress()->add_points(100000);
    student->send(huge);

    // The teacher's first frame must be the student's stroke. Neither the classmate's copy nor the
    // oversized frame got ahead of it.
    const auto relayed = teacher->next().value();
    ASSERT_TRUE(relayed.has_stroke_progress());
    EXPECT_EQ(relayed.stroke_progress().stroke_id(), "live-1");
    EXPECT_EQ(relayed.stroke_progress().uid(), student_id);

    // Its AddObject is refused (another page): the live stroke disappears everywhere.
    teacher->op(add_page("p2", 1));
    // The same stroke id as the live stroke, but on another page than the one it was drawn on.
    auto on_other_page = add_stroke("p2", "live-1");
    student->op(on_other_page);
    // Reads the teacher's frames up to the cancel, checking that no progress frame, such as the
    // oversized one, shows up on the way.
    for (auto frame = teacher->next(); frame; frame = teacher->next()) {
        ASSERT_FALSE(frame->has_stroke_progress()) << "a dropped frame was relayed";
        if (frame->has_stroke_cancel()) {
            EXPECT_EQ(frame->stroke_cancel().stroke_id(), "live-1");
            break;
        }
    }
}

TEST_F(CollabSocketTest, WithdrawnRightsCancelTheStrokeUnderWay) {
    control("board-grant", {{"sessionId", open_class}, {"accountId", student_id}});
    auto teacher = greeted(teacher_id, class_board_);
    auto student = greeted(student_id, class_board_);
    pb::ClientFrame progress;
    progress.mutable_stroke_progress()->set_stroke_id("live-2");
    progress.mutable_stroke_progress()->set_page_id(first_page_);
    student->send(progress);
    ASSERT_TRUE(teacher->next().value().has_stroke_progress());

    // Withdrawing the grant tells the student through PermChanged, with the teacher as actor, and
    // must cancel the live stroke at the teacher.
    control("board-grant",
            {{"sessionId", open_class}, {"accountId", student_id}, {"allow", false}});
    bool told = false;
    // Frames other than PermChanged, such as heartbeats, are skipped until it arrives.
    while (!told) {
        const auto frame = student->next().value();
        if (frame.has_perm_changed()) {
            EXPECT_FALSE(frame.perm_changed().can_write());
            EXPECT_EQ(frame.perm_changed().perm().actor_uid(), teacher_id);
            told = true;
        }
    }
    for (auto frame = teacher->next(); frame; frame = teacher->next()) {
        if (frame->has_stroke_cancel()) {
            EXPECT_EQ(frame->stroke_cancel().stroke_id(), "live-2");
            break;
        }
    }
}

TEST_F(CollabSocketTest, HistoryOverTheListener) {
    // The HTTP endpoints answer on the same listener as the sockets.
    asio::io_context io;
    // A plain HTTP client on its own io_context, writing and reading synchronously against the
    // fixture's port.
    beast::tcp_stream stream(io);
    asio::ip::tcp::resolver resolver(io);
    stream.connect(*resolver.resolve("127.0.0.1", std::to_string(server_->port())).begin());
    // 11 is HTTP/1.1 in Beast's version numbering.
    HttpRequest request{beast::http::verb::get, "/edu/collab/boards/" + class_board_ + "/ops", 11};
    request.set(beast::http::field::host, "127.0.0.1");
    request.set("X-Requested-With", "veltra");
    request.set(beast::http::field::authorization, "Bearer " + token_for(student_id));
    beast::http::write(stream, request);
    beast::flat_buffer buffer;
    HttpResponse response;
    beast::http::read(stream, buffer, response);
    ASSERT_EQ(response.result_int(), 200U);
    pb::GetOpsResponse ops;
    ASSERT_TRUE(ops.ParseFromString(response.body()));
    // Without any grant or stroke, the board holds only the op that added its first page, at seq
    // 1.
    EXPECT_EQ(ops.head_seq(), 1U);
    ASSERT_EQ(ops.ops_size(), 1);
    EXPECT_EQ(ops.ops(0).op().add_page().page_id(), first_page_);
}

}  // namespace
}  // namespace veltra::server::testing
