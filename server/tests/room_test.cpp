/*
 * Tests the classroom entry rules end to end: room entry reads, joining, the lobby, admissions,
 * rejoin tokens, device switching, room locks, removals, focus reports, control actions and
 * teacher presence. RoomRules extends ApiFixture with a RealtimeHub and registers the room and
 * overview control actions on it. Each test drives the student's side through app documents and
 * the teacher's side through control(). It then checks the answers, the notices recorded in
 * recorded_, and the board connections listed in sent_out_. The helpers wrap one document each and
 * unwrap its data field.
 */
#include <gtest/gtest.h>

#include "api_fixture.hpp"
#include "control/dev_control.hpp"
#include "control/room_control.hpp"
#include "control/teacher_overview.hpp"
#include "realtime/realtime_hub.hpp"
#include "schedule/class_sessions.hpp"
#include "schedule/school_time.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// The demo class session for maths 4A, which the tests find OPEN at the fixture's time.
constexpr const char* open_class = "ses-toan-4a-open";

// A student's way into a class through the app's own documents, with the teacher's side
// driven through the control actions.
class RoomRules : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        // The hub is built over the fixture's store and accounts. add_room_actions gets a callback
        // that records each (session, account) pair a board connection is told to let go of.
        hub_ = std::make_unique<RealtimeHub>(*store_, *accounts_);
        add_room_actions(control_, *store_, clock_, *notices_, *hub_,
                         [this](const std::string& session_id, const std::string& account_id) {
                             sent_out_.emplace_back(session_id, account_id);
                         });
        add_overview_action(control_, *store_, clock_);
    }

    // Who the board connections were told to let go of, in order.
    std::vector<std::pair<std::string, std::string>> sent_out_;

    std::string sign_in(const std::string& device = "device-key-1") {
        // Logs in the demo student by password. Each device key counts as a separate device, which
        // the two-device tests rely on.
        const auto answer = login("an.nguyen", "hocsinh123", device);
        return answer["data"]["login"]["sessionToken"].get<std::string>();
    }

    json join(const std::string& token, json variables = json::object(),
              const std::string& device = "device-key-1") {
        // Defaults subjectId to maths 4A but keeps a subjectId that a case passes in.
        variables["subjectId"] = variables.value("subjectId", std::string("sub-toan-4a"));
        const auto answer = call("ClassroomJoinSession", variables, token, device);
        // An answer with errors is returned whole so callers can read its codes. Otherwise only
        // joinClassSession is returned.
        return answer.contains("errors") ? answer : answer["data"]["joinClassSession"];
    }
    json lobby(const std::string& token, const std::string& device = "device-key-1") {
        return call("ClassroomJoinLobby", {{"subjectId", "sub-toan-4a"}}, token,
                    device)["data"]["joinLobby"];
    }
    json entry(const std::string& token, const json& variables) {
        return call("ClassroomRoomEntry", variables, token);
    }
    json session(const std::string& token) {
        return call("ClassroomSession", {{"id", open_class}}, token)["data"]["classSession"];
    }
    // The server's id of a device the student signed in on.
    std::string device_id(const std::string& device_key) {
        return store_->with([&](Database& db) {
            // Devices are found by the label the server gives them, "Máy " followed by the key,
            // the same label the lobby reads show.
            auto rows = std::get<Statement>(db.query("SELECT id FROM devices WHERE label = ?1",
                                                     {std::string("Máy " + device_key)}));
            // Empty string when no device has that label.
            return rows.step() ? rows.text(0) : std::string();
        });
    }
    // Waits in the lobby and is admitted by the teacher.
    void admit(const std::string& token, const std::string& device = "device-key-1") {
        const auto waiting = lobby(token, device);
        // An ASSERT inside a void helper only returns from admit, so the calling test keeps
        // running.
        ASSERT_EQ(waiting["state"], "OPEN") << waiting.dump();
        control("lobby-admit", {{"entryId", waiting["entry"]["id"]}});
    }

    std::unique_ptr<RealtimeHub> hub_;
};

TEST_F(RoomRules, TheEntryReadTellsWhereEachClassStands) {
    // Each entry read names a state for the class: by subject id or slug, or by subject and
    // session together. A class of another school, or a session that does not belong to the named
    // subject, reads as null.
    const auto token = sign_in();
    struct Case {
        json variables;
        const char* state;  // nullptr: no such class for this student
    };
    const Case cases[] = {
        {{{"subjectId", "sub-toan-4a"}}, "OPEN"},
        {{{"slug", "toan-4a"}}, "OPEN"},
        {{{"subjectId", "sub-tieng-viet-4a"}, {"sessionId", "ses-tv-4a-done"}}, "ENDED"},
        {{{"subjectId", "sub-tieng-viet-4a"}, {"sessionId", "ses-tv-4a-later"}}, "NOT_YET"},
        {{{"subjectId", "sub-english-4a"}}, "NO_LESSON_TODAY"},
        {{{"slug", "toan-8b"}}, nullptr},  // another school's class
        {{{"subjectId", "sub-toan-4a"}, {"sessionId", "ses-tv-4a-done"}}, nullptr},
    };
    for (const auto& c : cases) {
        const auto answer = entry(token, c.variables);
        const auto& read = answer["data"]["roomEntry"];
        if (c.state == nullptr) {
            EXPECT_TRUE(read.is_null()) << answer.dump();
            continue;
        }
        EXPECT_EQ(read["state"], c.state) << c.variables.dump();
        EXPECT_EQ(read["role"], "STUDENT");
    }
    const auto open = entry(token, {{"subjectId", "sub-toan-4a"}})["data"]["roomEntry"];
    EXPECT_EQ(open["session"]["id"], open_class);
    EXPECT_EQ(open["session"]["status"], "OPEN");
    EXPECT_EQ(open["teacher"]["fullName"], "Phạm Thị Lan");
    // studentTotal counts the students of the class, not the ones in the room.
    EXPECT_EQ(open["session"]["studentTotal"], 3);
    EXPECT_EQ(open["link"], "veltra://demo/edu/l/toan-4a");
    const auto none = entry(token, {{"subjectId", "sub-english-4a"}})["data"]["roomEntry"];
    // With no lesson today the read has no session, but it names the next lesson, English.
    EXPECT_TRUE(none["session"].is_null());
    EXPECT_EQ(none["next"]["subjectName"], "Tiếng Anh");
}

// None of these outcomes hands out a media token. A made-up rejoin token sends the student to the
// lobby.
TEST_F(RoomRules, JoiningAnswersEachOutcome) {
    const auto token = sign_in();
    struct Case {
        json variables;
        const char* outcome;
    };
    const Case cases[] = {
        {json::object(), "NEEDS_LOBBY"},
        {{{"subjectId", "sub-tieng-viet-4a"}, {"sessionId", "ses-tv-4a-done"}}, "ENDED"},
        {{{"subjectId", "sub-tieng-viet-4a"}, {"sessionId", "ses-tv-4a-later"}}, "NOT_OPEN"},
        {{{"subjectId", "sub-english-4a"}}, "NOT_OPEN"},
        {{{"rejoinToken", "made-up"}}, "NEEDS_LOBBY"},
    };
    for (const auto& c : cases) {
        const auto answer = join(token, c.variables);
        EXPECT_EQ(answer["outcome"], c.outcome) << c.variables.dump() << answer.dump();
        EXPECT_TRUE(answer["token"].is_null());
    }
    // A class that has not opened yet still tells the student when it opens.
    EXPECT_FALSE(join(token, {{"subjectId", "sub-tieng-viet-4a"},
                              {"sessionId", "ses-tv-4a-later"}})["opensAt"]
                     .is_null());
}

TEST_F(RoomRules, RefusalsNameTheirCodeAndChangeNothing) {
    const auto token = sign_in();
    const auto first = [](const json& answer) { return answer["errors"][0]["extensions"]; };
    // Another school's subject is NOT_FOUND, an entry read with no variables is BAD_REQUEST, and a
    // call without a token is SESSION_EXPIRED.
    EXPECT_EQ(first(call("ClassroomJoinSession", {{"subjectId", "sub-toan-8b"}}, token))["code"],
              "NOT_FOUND");
    EXPECT_EQ(first(entry(token, json::object()))["code"], "BAD_REQUEST");
    EXPECT_EQ(first(call("ClassroomSession", {{"id", open_class}}))["reason"], "SESSION_EXPIRED");

    // binh.tran is not in the English class.
    const auto pending = login("binh.tran", "doimatkhau1", "device-key-2");
    // binh.tran's first login returns a ticket for a password change. Completing that change is
    // what gives a session token.
    const auto done = call("ClassroomCompleteFirstPassword",
                           {{"input",
                             {{"ticket", pending["data"]["login"]["passwordChangeTicket"]},
                              {"newPassword", "binhtran2024"}}}},
                           std::nullopt, "device-key-2");
    const std::string binh = done["data"]["completeFirstPasswordChange"]["sessionToken"];
    const std::pair<const char*, json> outsiders[] = {
        {"ClassroomRoomEntry", {{"subjectId", "sub-english-4a"}}},
        {"ClassroomJoinLobby", {{"subjectId", "sub-english-4a"}}},
        {"ClassroomJoinSession", {{"subjectId", "sub-english-4a"}}},
        {"ClassroomSession", {{"id", "ses-en-4a-tomorrow"}}},
        {"ClassroomReportFocusState", {{"input", {{"sessionId", "ses-en-4a-tomorrow"}}}}},
    };
    // Each of these five documents refuses an account that is not in the class in the same way.
    for (const auto& [operation, variables] : outsiders) {
        const auto extensions = first(call(operation, variables, binh, "device-key-2"));
        EXPECT_EQ(extensions["code"], "FORBIDDEN") << operation;
        EXPECT_EQ(extensions["reason"], "ROOM_FORBIDDEN") << operation;
    }

    // After logout the old token is refused as SESSION_REVOKED, with LOGOUT as revokedReason.
    EXPECT_EQ(call("ClassroomLogout", json::object(), token)["data"]["logout"], true);
    const auto revoked = first(entry(token, {{"subjectId", "sub-toan-4a"}}));
    EXPECT_EQ(revoked["code"], "UNAUTHENTICATED");
    EXPECT_EQ(revoked["reason"], "SESSION_REVOKED");
    EXPECT_EQ(revoked["revokedReason"], "LOGOUT");
}

TEST_F(RoomRules, TheLobbyKeepsOnePlacePerDeviceUntilLeftOrAdmitted) {
    const auto token = sign_in();
    const auto waiting = lobby(token);
    // A first visit opens a WAITING entry with reason FIRST, labelled with the device, and one
    // place in the waiting count.
    EXPECT_EQ(waiting["state"], "OPEN");
    EXPECT_EQ(waiting["entry"]["reason"], "FIRST");
    EXPECT_EQ(waiting["entry"]["status"], "WAITING");
    EXPECT_EQ(waiting["entry"]["deviceLabel"], "Máy device-key-1");
    EXPECT_EQ(waiting["session"]["waitingCount"], 1);
    const auto entry_id = waiting["entry"]["id"];
    EXPECT_EQ(lobby(token)["entry"]["id"], entry_id);  // asking again keeps the place
    // Waiting is not being admitted, so joining still answers NEEDS_LOBBY.
    EXPECT_EQ(join(token)["outcome"], "NEEDS_LOBBY");

    // The first leave returns true. Leaving the same entry again, or an unknown id, returns false.
    EXPECT_EQ(call("ClassroomLeaveLobby", {{"entryId", entry_id}}, token)["data"]["leaveLobby"],
              true);
    EXPECT_EQ(call("ClassroomLeaveLobby", {{"entryId", entry_id}}, token)["data"]["leaveLobby"],
              false);
    EXPECT_EQ(call("ClassroomLeaveLobby", {{"entryId", "nope"}}, token)["data"]["leaveLobby"],
              false);
    const auto again = lobby(token);
    // Coming back after leaving gives a new entry rather than the old place.
    EXPECT_NE(again["entry"]["id"], entry_id);

    control("lobby-admit", {{"entryId", again["entry"]["id"]}});
    // The admission sends a single "admitted" notice, addressed to this account and to the device
    // that waited.
    const auto admitted = recorded_.of_type("admitted");
    ASSERT_EQ(admitted.size(), 1U);
    EXPECT_EQ(admitted[0].notice["entry_id"], again["entry"]["id"]);
    EXPECT_EQ(admitted[0].audience.device_id, device_id("device-key-1"));
    EXPECT_EQ(admitted[0].audience.account_id, "acc-an-nguyen");
    EXPECT_EQ(lobby(token)["entry"]["status"], "ADMITTED");

    const auto seated = join(token);
    EXPECT_EQ(seated["outcome"], "TOKEN");
    // The token names the media server URL, the class session as the room and the account as the
    // participant.
    EXPECT_EQ(seated["token"]["livekitUrl"], "ws://127.0.0.1:7880");
    EXPECT_EQ(seated["token"]["room"], open_class);
    EXPECT_EQ(seated["token"]["participantId"], "acc-an-nguyen");
    EXPECT_EQ(seated["roomKind"], "MAIN");
    EXPECT_EQ(seated["session"]["inRoomStudents"], 1);
    EXPECT_EQ(seated["session"]["waitingCount"], 0);  // the admission was used
    EXPECT_EQ(join(token)["outcome"], "TOKEN");       // the same device may come back

    // Having taken a seat, the student counts as a participant of the class's record.
    control("class-end", {{"sessionId", open_class}});
    // Joining once is enough for the ended class's record to count the student as participated.
    const auto record = call("ClassroomMyCardSummary", {{"sessionId", open_class}}, token);
    EXPECT_EQ(record["data"]["mySessionRecord"]["participated"], true) << record.dump();
}

TEST_F(RoomRules, AdmissionsAndRejoinTokensLastOnlyTheirWindow) {
    constexpr std::int64_t admission_ms = 120'000;  // an admission lasts two minutes
    constexpr std::int64_t grace_ms = 60'000;       // a seat is kept a minute after leaving
    // The server clock runs on while the test works, so the inside of each window is checked
    // a little before its end.
    constexpr std::int64_t margin_ms = 5'000;
    // Moves the server clock forward by the given number of milliseconds from its current time.
    const auto later = [&](std::int64_t ms) { set_now(now() + ms); };
    const auto token = sign_in();
    admit(token);
    // One millisecond past the two minutes, the admission is gone.
    later(admission_ms + 1);
    EXPECT_EQ(join(token)["outcome"], "NEEDS_LOBBY");

    admit(token);
    later(admission_ms - margin_ms);
    const auto seated = join(token);
    EXPECT_EQ(seated["outcome"], "TOKEN") << "near the end of the admission";
    // The first leave gives up the seat and returns true. A second leave finds no seat and returns
    // false.
    EXPECT_EQ(call("ClassroomLeaveSession", {{"sessionId", open_class}},
                   token)["data"]["leaveClassSession"],
              true);
    EXPECT_EQ(call("ClassroomLeaveSession", {{"sessionId", open_class}},
                   token)["data"]["leaveClassSession"],
              false);
    // Past the admission now: only the rejoin token brings the student back.
    later(grace_ms - margin_ms);
    // seated's rejoin token brings the student back within the grace minute. The new seat hands
    // out its own rejoinToken, which is used next.
    const auto back = join(token, {{"rejoinToken", seated["rejoinToken"]}});
    EXPECT_EQ(back["outcome"], "TOKEN") << "near the end of the grace";
    call("ClassroomLeaveSession", {{"sessionId", open_class}}, token);
    later(grace_ms + 1);
    // A rejoin token past the grace sends the student to the lobby, and the entry there records
    // REJOIN as its reason.
    EXPECT_EQ(join(token, {{"rejoinToken", back["rejoinToken"]}})["outcome"], "NEEDS_LOBBY");
    EXPECT_EQ(lobby(token)["entry"]["reason"], "REJOIN");
}

TEST_F(RoomRules, AnotherDeviceAsksBeforeTakingOverTheSeat) {
    const auto first = sign_in("device-key-1");
    const auto second = sign_in("device-key-2");
    admit(first);
    ASSERT_EQ(join(first)["outcome"], "TOKEN");

    // A second device of the same account is asked first. It is told the label of the seated
    // device and is offered the switch.
    const auto asked = join(second, json::object(), "device-key-2");
    EXPECT_EQ(asked["outcome"], "OTHER_DEVICE_IN_ROOM");
    EXPECT_EQ(asked["otherDeviceLabel"], "Máy device-key-1");
    EXPECT_EQ(asked["canSwitch"], true);
    // A lobby visit from that device records OTHER_DEVICE as its reason.
    EXPECT_EQ(lobby(second, "device-key-2")["entry"]["reason"], "OTHER_DEVICE");

    // With switchDevice set, the second device is seated. The first device gets a
    // device.superseded notice naming the second device's label.
    EXPECT_EQ(join(second, {{"switchDevice", true}}, "device-key-2")["outcome"], "TOKEN");
    const auto superseded = recorded_.of_type("device.superseded");
    ASSERT_EQ(superseded.size(), 1U);
    EXPECT_EQ(superseded[0].notice["device_label"], "Máy device-key-2");
    EXPECT_EQ(superseded[0].audience.device_id, device_id("device-key-1"));
    // The replaced device has no seat left to give up.
    EXPECT_EQ(call("ClassroomLeaveSession", {{"sessionId", open_class}},
                   first)["data"]["leaveClassSession"],
              false);
}

TEST_F(RoomRules, ALockedRoomClosesTheLobbyAndKeepsNewcomersOut) {
    const auto token = sign_in();
    const auto waiting = lobby(token);
    // Locking expires the waiting entries and returns their ids, so the waiting count drops to 0.
    const auto locked = control("room-lock", {{"sessionId", open_class}});
    EXPECT_EQ(locked["expired"], json::array({waiting["entry"]["id"]}));
    EXPECT_EQ(session(token)["roomLocked"], true);
    EXPECT_EQ(session(token)["waitingCount"], 0);
    EXPECT_EQ(entry(token, {{"subjectId", "sub-toan-4a"}})["data"]["roomEntry"]["state"],
              "ROOM_LOCKED");
    EXPECT_EQ(join(token)["outcome"], "ROOM_LOCKED");
    // A locked room opens no lobby place: state ROOM_LOCKED and no entry.
    const auto refused = lobby(token);
    EXPECT_EQ(refused["state"], "ROOM_LOCKED");
    EXPECT_TRUE(refused["entry"].is_null());
    EXPECT_EQ(recorded_.of_type("room.lock.changed").at(0).notice["locked"], true);

    control("room-unlock", {{"sessionId", open_class}});
    EXPECT_EQ(join(token)["outcome"], "NEEDS_LOBBY");  // the old entry stays expired
    EXPECT_EQ(session(token)["waitingCount"], 0);
}

TEST_F(RoomRules, ARemovedStudentComesBackOnlyWhenReadmitted) {
    const auto token = sign_in();
    admit(token);
    ASSERT_EQ(join(token)["outcome"], "TOKEN");
    // The removal sends a participant.removed notice to the account and tells the board to drop
    // this exact session and account pair.
    const auto removal =
        control("student-remove", {{"sessionId", open_class}, {"accountId", "acc-an-nguyen"}});
    const auto removed = recorded_.of_type("participant.removed");
    ASSERT_EQ(removed.size(), 1U);
    EXPECT_EQ(removed[0].notice["removal_id"], removal["removalId"]);
    EXPECT_EQ(removed[0].audience.account_id, "acc-an-nguyen");
    EXPECT_EQ(sent_out_,
              (std::vector<std::pair<std::string, std::string>>{{open_class, "acc-an-nguyen"}}));
    EXPECT_EQ(entry(token, {{"subjectId", "sub-toan-4a"}})["data"]["roomEntry"]["state"],
              "REMOVED");
    // myRemoval shows the removal on the session read and whether the student has been readmitted.
    EXPECT_EQ(session(token)["myRemoval"]["readmitted"], false);
    EXPECT_EQ(join(token)["outcome"], "REMOVED");
    EXPECT_EQ(lobby(token)["state"], "REMOVED");

    // A readmission notifies the account, but it lasts only as long as an admission does.
    control("student-readmit", {{"sessionId", open_class}, {"accountId", "acc-an-nguyen"}});
    EXPECT_EQ(recorded_.of_type("participant.readmitted").at(0).audience.account_id,
              "acc-an-nguyen");
    EXPECT_EQ(session(token)["myRemoval"]["readmitted"], true);
    set_now(now() + 120'001);                      // an admission lasts two minutes
    EXPECT_EQ(join(token)["outcome"], "REMOVED");  // the readmission expired

    // Readmitting again and joining within the window seats the student and clears myRemoval.
    control("student-readmit", {{"sessionId", open_class}, {"accountId", "acc-an-nguyen"}});
    EXPECT_EQ(join(token)["outcome"], "TOKEN");
    EXPECT_TRUE(session(token)["myRemoval"].is_null());
}

TEST_F(RoomRules, FocusReportsAreStored) {
    const auto token = sign_in();
    const auto report = [&](const json& input) {
        return call("ClassroomReportFocusState", {{"input", input}}, token);
    };
    // A report can carry a state, or an event with the time it happened. Each accepted report
    // returns true.
    EXPECT_EQ(report({{"sessionId", open_class}, {"state", "LOCKED"}})["data"]["reportFocusState"],
              true);
    EXPECT_EQ(report({{"sessionId", open_class},
                      {"event", "LEFT_APP"},
                      {"occurredAt", "2026-12-13T08:00:00.000Z"}})["data"]["reportFocusState"],
              true);
    // An occurredAt of 65 characters is refused as BAD_REQUEST and not stored: only the two
    // earlier rows read back below.
    EXPECT_EQ(report({{"sessionId", open_class},
                      {"occurredAt", std::string(65, '1')}})["errors"][0]["extensions"]["code"],
              "BAD_REQUEST");
    const auto stored = store_->with([](Database& db) {
        auto rows = std::get<Statement>(
            db.query("SELECT state, event, occurred_at FROM focus_reports ORDER BY id"));
        std::vector<std::string> seen;
        while (rows.step()) seen.push_back(rows.text(0) + "|" + rows.text(1) + "|" + rows.text(2));
        return seen;
    });
    // Fields a report left out read back as empty between the separators.
    EXPECT_EQ(stored, (std::vector<std::string>{"LOCKED||", "|LEFT_APP|2026-12-13T08:00:00.000Z"}));

    // A student who left the app while held by focus mode comes back through the lobby.
    admit(token);
    join(token);
    call("ClassroomLeaveSession", {{"sessionId", open_class}}, token);
    report({{"sessionId", open_class}, {"event", "LEFT_APP"}});
    // After leaving, a LEFT_APP report makes the next lobby entry give LEFT_FOCUS as its reason.
    EXPECT_EQ(lobby(token)["entry"]["reason"], "LEFT_FOCUS");
}

TEST_F(RoomRules, ControlActionsCheckTheirBodies) {
    const auto token = sign_in();
    const auto waiting = lobby(token);
    // Missing ids, ids of the wrong type, and lobby-expire given both an entryId and a sessionId
    // are refused with 400. So are notice-send without a type, with fields that are not an object,
    // or with a deviceId and no account.
    const std::pair<const char*, json> bad[] = {
        {"lobby-admit", json::object()},
        {"lobby-expire", json::object()},
        {"lobby-expire", {{"entryId", "a"}, {"sessionId", "b"}}},
        {"room-lock", {{"sessionId", 5}}},
        {"student-remove", {{"sessionId", open_class}}},
        {"notice-send", {{"sessionId", open_class}}},
        {"notice-send", {{"sessionId", open_class}, {"type", "x"}, {"fields", 1}}},
        {"notice-send", {{"sessionId", open_class}, {"type", "x"}, {"deviceId", "d"}}},
        {"pongs-drop", {{"on", "yes"}}},
        {"bus-health", json::object()},
    };
    for (const auto& [action, body] : bad) {
        EXPECT_EQ(control(action, body)["status"], 400) << action << body.dump();
    }
    // Well-formed bodies that name an unknown entry or session, a student with no seat, or a
    // readmit with no removal get 404.
    const std::pair<const char*, json> unknown[] = {
        {"lobby-admit", {{"entryId", "nope"}}},
        {"room-lock", {{"sessionId", "nope"}}},
        {"student-remove", {{"sessionId", open_class}, {"accountId", "acc-mai-vo"}}},
        {"student-readmit", {{"sessionId", open_class}, {"accountId", "acc-an-nguyen"}}},
        {"notice-send", {{"sessionId", "nope"}, {"type", "x"}}},
    };
    for (const auto& [action, body] : unknown) {
        EXPECT_EQ(control(action, body)["status"], 404) << action << body.dump();
    }
    // None of the refused notice-send calls published anything, and no refused removal reached the
    // board.
    EXPECT_TRUE(recorded_.of_type("x").empty());
    EXPECT_TRUE(sent_out_.empty());  // refused removals let go of no board connection

    control("lobby-expire", {{"entryId", waiting["entry"]["id"]}});
    // An entry that has already expired cannot be admitted. That conflict is 409.
    EXPECT_EQ(control("lobby-admit", {{"entryId", waiting["entry"]["id"]}})["status"], 409);
    EXPECT_EQ(session(token)["waitingCount"], 0);

    // notice-send publishes the given fields under the given type to one account. The returned
    // version matches the one in the notice.
    const auto sent = control("notice-send", {{"sessionId", open_class},
                                              {"type", "speak.invited"},
                                              {"fields", {{"turn_id", "t1"}}},
                                              {"accountId", "acc-an-nguyen"}});
    const auto invited = recorded_.of_type("speak.invited").at(0);
    EXPECT_EQ(invited.notice["version"], sent["version"]);
    EXPECT_EQ(invited.notice["turn_id"], "t1");
    EXPECT_EQ(invited.audience.account_id, "acc-an-nguyen");
}

TEST_F(RoomRules, TheTeacherComesAndGoesFromTheConsole) {
    const auto token = sign_in();
    EXPECT_EQ(session(token)["teacherPresent"], false);
    EXPECT_TRUE(session(token)["hostLostAt"].is_null());  // never came: not away

    control("teacher-presence", {{"sessionId", open_class}, {"present", true}});
    EXPECT_EQ(session(token)["teacherPresent"], true);
    EXPECT_TRUE(session(token)["hostLostAt"].is_null());
    EXPECT_EQ(entry(token, {{"subjectId", "sub-toan-4a"}})["data"]["roomEntry"]["teacherPresent"],
              true);

    // The server clock moves while the test runs, so clock reads before and after the call bound
    // hostLostAt.
    const auto before = now();
    control("teacher-presence", {{"sessionId", open_class}, {"present", false}});
    const auto after = now();
    const auto away = session(token);
    EXPECT_EQ(away["teacherPresent"], false);
    const auto lost_at = parse_iso_time(away["hostLostAt"].get<std::string>());
    ASSERT_TRUE(lost_at.has_value()) << away["hostLostAt"];
    EXPECT_GE(*lost_at, before);
    EXPECT_LE(*lost_at, after);
    // Two host.changed notices so far, one for each presence change.
    EXPECT_EQ(recorded_.of_type("host.changed").size(), 2U);

    control("teacher-presence", {{"sessionId", open_class}, {"present", true}});
    EXPECT_TRUE(session(token)["hostLostAt"].is_null());
}

TEST_F(RoomRules, TheOverviewListsTheStudentsInTheRoom) {
    const auto in_room = [&] {
        // Returns inRoom for the open class, or null if the overview does not list that class.
        const auto overview = control("overview", json::object());
        for (const auto& session : overview["classSessions"]) {
            if (session["id"] == open_class) return session["inRoom"];
        }
        return json();
    };
    EXPECT_EQ(in_room(), json::array());
    const auto token = sign_in();
    admit(token);
    ASSERT_EQ(join(token)["outcome"], "TOKEN");
    control("teacher-presence",
            {{"sessionId", open_class}, {"present", true}});  // staff: not listed
    EXPECT_EQ(in_room(), json::array({{{"accountId", "acc-an-nguyen"},
                                       {"fullName", "Nguyễn Minh An"},
                                       {"deviceLabel", "Máy device-key-1"}}}));
    // Leaving the class takes the student off the list.
    call("ClassroomLeaveSession", {{"sessionId", open_class}}, token);
    EXPECT_EQ(in_room(), json::array());
}

TEST_F(RoomRules, ASupersededDeviceLearnsTheOtherDevicesLabel) {
    const auto token = sign_in();
    const json student{{"sessionId", open_class}, {"accountId", "acc-an-nguyen"}};
    // With no seated student there is nothing to supersede, so the action answers 409.
    EXPECT_EQ(control("device-supersede", student)["status"], 409);  // not in class
    admit(token);
    ASSERT_EQ(join(token)["outcome"], "TOKEN");

    auto labelled = student;
    labelled["deviceLabel"] = "Máy tính bảng";
    // The label given is passed on in the notice. Without one the notice carries "Máy khác".
    control("device-supersede", labelled);
    control("device-supersede", student);
    const auto superseded = recorded_.of_type("device.superseded");
    ASSERT_EQ(superseded.size(), 2U);
    EXPECT_EQ(superseded[0].notice["device_label"], "Máy tính bảng");
    EXPECT_EQ(superseded[0].audience.device_id, device_id("device-key-1"));
    EXPECT_EQ(superseded[1].notice["device_label"], "Máy khác");

    // A presence change with no flag or a non-boolean flag, and a supersede with no account, are
    // refused with 400.
    const std::pair<const char*, json> bad[] = {
        {"teacher-presence", {{"sessionId", open_class}}},
        {"teacher-presence", {{"sessionId", open_class}, {"present", "yes"}}},
        {"device-supersede", {{"sessionId", open_class}}},
    };
    for (const auto& [action, body] : bad) {
        EXPECT_EQ(control(action, body)["status"], 400) << action << body.dump();
    }
    // An unknown session id in an otherwise valid body gives 404.
    EXPECT_EQ(control("teacher-presence", {{"sessionId", "nope"}, {"present", true}})["status"],
              404);
}

}  // namespace
}  // namespace veltra::server
