/*
 * Tests the ClassroomMyDay and ClassroomMyCardSummary documents for a signed-in student against
 * the demo seed. The MyDay fixture seeds the database at a fixed instant and signs the student in
 * before each test. my_day() fetches the day, and lesson() picks one lesson out of it by subject
 * and start time. Tests that change rows or the clock seed and sign in again first, so each case
 * starts from the same data. Times are in school time, which is UTC+7 here: 03:00Z is 10:00 in the
 * school.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "api_fixture.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;
using testing::at;

// The demo seed laid out at 10:00 in Hồ Chí Minh City on Tuesday 29 September 2026.
class MyDay : public testing::ApiFixture {
  protected:
    // ApiFixture::SetUp runs before anything is seeded. The seed then fixes the clock at 03:00Z
    // (10:00 school time). The token from sign_in is the one my_day() and the tests pass on their
    // calls.
    void SetUp() override {
        ApiFixture::SetUp();
        seed_at(at("2026-09-29T03:00:00Z"));
        token_ = sign_in("an.nguyen");
    }

    // Each call asks the server again, so rows changed through sql, control or set_now between
    // calls show up in the next answer.
    json my_day() { return call("ClassroomMyDay", json::object(), token_)["data"]["myDay"]; }

    // Today's lesson of the subject starting at that school time (null when absent).
    json lesson(const std::string& subject, const std::string& start) {
        // The whole day is fetched for each lookup. A subject can have two lessons on one day
        // (Vietnamese at 07:00 and 12:00), so the start time is what tells them apart.
        const auto day = my_day();
        for (const auto& found : day["lessons"]) {
            if (found["subjectId"] == subject && found["startTime"] == start) return found;
        }
        // Returns null rather than an empty object, so a case can check with is_null that a lesson
        // is no longer listed.
        return nullptr;
    }

    std::string token_;
};

// At 10:00 the 09:50–10:35 maths lesson is under way, the 07:00 lesson is over, and the 12:00 and
// 14:00 lessons are still ahead.
TEST_F(MyDay, TodaysLessonsCarryTheirStatusAndEntry) {
    const auto day = my_day();
    EXPECT_EQ(day["date"], "2026-09-29");
    EXPECT_EQ(day["enrolled"], true);
    struct Case {
        const char* subject;
        const char* start;
        const char* status;
        const char* entry;
        const char* session;  // nullptr: no class held yet (or never)
    };
    const Case cases[] = {
        {"sub-toan-4a", "09:50", "ONGOING", "OPEN", "ses-toan-4a-open"},
        {"sub-tieng-viet-4a", "07:00", "DONE", "ENDED", "ses-tv-4a-done"},
        {"sub-tieng-viet-4a", "12:00", "UPCOMING", "NOT_YET", nullptr},
        // A channel class nobody opened is over without a class session.
        {"sub-stem-4", "08:00", "DONE", "ENDED", nullptr},
        {"sub-stem-4", "14:00", "UPCOMING", "NOT_YET", nullptr},
    };
    // The count is asserted before the loop, so an extra or missing lesson stops the test and
    // prints the whole day.
    ASSERT_EQ(day["lessons"].size(), std::size(cases)) << day.dump(2);
    for (const auto& c : cases) {
        const auto found = lesson(c.subject, c.start);
        ASSERT_TRUE(found.is_object()) << c.subject << " " << c.start;
        EXPECT_EQ(found["status"], c.status) << c.subject << " " << c.start;
        EXPECT_EQ(found["entry"]["state"], c.entry) << c.subject << " " << c.start;
        // A missing session is compared with json(), which is null, because a null const char*
        // cannot be turned into a JSON string.
        EXPECT_EQ(found["entry"]["sessionId"], c.session ? json(c.session) : json())
            << c.subject << " " << c.start;
        EXPECT_EQ(found["role"], "STUDENT");
    }
    const auto maths = lesson("sub-toan-4a", "09:50");
    // 09:50 in school time is 02:50Z. The entry opens at 02:40Z, which is ten minutes before the
    // start.
    EXPECT_EQ(maths["startsAt"], "2026-09-29T02:50:00.000Z");
    EXPECT_EQ(maths["endTime"], "10:35");
    EXPECT_EQ(maths["entry"]["opensAt"], "2026-09-29T02:40:00.000Z");
    EXPECT_EQ(maths["teacher"], json({{"fullName", "Phạm Thị Lan"}, {"gender", "FEMALE"}}));
    EXPECT_EQ(maths["source"], "SCHOOL");
    // A school lesson carries no title and no channel session. Both are filled only for CHANNEL
    // lessons, like the 14:00 STEM lesson below.
    EXPECT_TRUE(maths["title"].is_null());
    EXPECT_TRUE(maths["channelSessionId"].is_null());

    const auto channel = lesson("sub-stem-4", "14:00");
    EXPECT_EQ(channel["source"], "CHANNEL");
    EXPECT_EQ(channel["channelSessionId"], "ses-stem-later");
    EXPECT_EQ(channel["channelName"], "Kênh Học Vui");
    EXPECT_EQ(channel["title"], "Làm núi lửa bằng giấm và muối nở");

    // next points past the lessons listed today: the 10:00 Vietnamese lesson on the 30th, even
    // though the 12:00 lesson today is still UPCOMING.
    EXPECT_EQ(day["next"]["subjectId"], "sub-tieng-viet-4a");
    EXPECT_EQ(day["next"]["date"], "2026-09-30");
    EXPECT_EQ(day["next"]["startTime"], "10:00");
    EXPECT_EQ(day["next"]["entry"]["state"], "NOT_YET");
}

// Each case seeds again at 10:00 and signs in anew before its change, so no case sees another
// case's changes.
TEST_F(MyDay, TheRoomAndTheTeacherChangeTheEntry) {
    struct Case {
        const char* name;
        // The change gets the fixture itself, so it can use sql, control and set_now.
        std::function<void(MyDay&)> change;
        const char* subject;
        const char* start;
        const char* status;  // nullptr: no longer listed
        const char* entry;
    };
    const Case cases[] = {
        {"locked room",
         [](MyDay& t) {
             // A lock on its own leaves the lesson ONGOING but turns its entry to ROOM_LOCKED.
             t.sql("UPDATE class_sessions SET room_locked = 1 WHERE id = 'ses-toan-4a-open'");
         },
         "sub-toan-4a", "09:50", "ONGOING", "ROOM_LOCKED"},
        {"removed from a locked room",
         [](MyDay& t) {
             t.sql("UPDATE class_sessions SET room_locked = 1 WHERE id = 'ses-toan-4a-open'");
             // When the room is locked and this student has also been removed, the entry reads
             // REMOVED rather than ROOM_LOCKED.
             t.sql(
                 "INSERT INTO removals (class_session_id, account_id, removed_at) VALUES "
                 "('ses-toan-4a-open', 'acc-an-nguyen', 0)");
         },
         "sub-toan-4a", "09:50", "ONGOING", "REMOVED"},
        {"another student removed",
         [](MyDay& t) {
             // Removing another account leaves this student's entry OPEN.
             t.sql(
                 "INSERT INTO removals (class_session_id, account_id, removed_at) VALUES "
                 "('ses-toan-4a-open', 'acc-binh-tran', 0)");
         },
         "sub-toan-4a", "09:50", "ONGOING", "OPEN"},
        {"ended early by the teacher",
         [](MyDay& t) {
             // The teacher ends the class before 10:35, so the lesson is DONE at 10:00.
             t.control("class-end", {{"sessionId", "ses-toan-4a-open"}});
         },
         "sub-toan-4a", "09:50", "DONE", "ENDED"},
        {"still open after its end time", [](MyDay& t) { t.set_now(at("2026-09-29T04:00:00Z")); },
         "sub-toan-4a", "09:50", "ONGOING", "OPEN"},
        {"opened early by the teacher",
         [](MyDay& t) {
             // The teacher opens the class ahead of its 12:00 start: the status stays UPCOMING but
             // the entry is already OPEN.
             t.control("class-open", {{"sessionId", "ses-tv-4a-later"}});
         },
         "sub-tieng-viet-4a", "12:00", "UPCOMING", "OPEN"},
        {"never opened and over", [](MyDay& t) { t.set_now(at("2026-09-29T06:00:00Z")); },
         "sub-tieng-viet-4a", "12:00", "DONE", "ENDED"},
        {"cancelled",
         [](MyDay& t) {
             // A cancelled lesson drops out of the day altogether, which the nullptr status
             // expects.
             t.control("class-cancel", {{"sessionId", "ses-tv-4a-later"}});
         },
         "sub-tieng-viet-4a", "12:00", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        seed_at(at("2026-09-29T03:00:00Z"));
        token_ = sign_in("an.nguyen");
        c.change(*this);
        const auto found = lesson(c.subject, c.start);
        // A null status means the lesson must be gone from the list, not just marked DONE.
        if (c.status == nullptr) {
            EXPECT_TRUE(found.is_null()) << c.name;
            continue;
        }
        ASSERT_TRUE(found.is_object()) << c.name;
        EXPECT_EQ(found["status"], c.status) << c.name;
        EXPECT_EQ(found["entry"]["state"], c.entry) << c.name;
    }
}

TEST_F(MyDay, TodayTurnsAtMidnightInTheSchoolsTimeZone) {
    // Lessons of a club with nothing else in its week: 22:00 and 23:30–00:15 on the 29th,
    // 00:05 on the 30th (school time); the demo lessons all lie a week earlier.
    seed_at(at("2026-09-20T03:00:00Z"));
    token_ = sign_in("an.nguyen");
    sql("INSERT INTO subjects (id, school_code, name, class_name) "
        "VALUES ('sub-club', 'demo', 'Cờ vua', '4A')");
    // The enrolment is what makes the club's lessons show up for this student.
    sql("INSERT INTO enrolments VALUES ('sub-club', 'acc-an-nguyen', 'STUDENT')");
    // In school time these are 22:00–22:45 on the 29th, 23:30–00:15 across midnight, and
    // 00:05–00:45 on the 30th.
    const std::pair<const char*, const char*> lessons[] = {
        {"2026-09-29T15:00:00Z", "2026-09-29T15:45:00Z"},
        {"2026-09-29T16:30:00Z", "2026-09-29T17:15:00Z"},
        {"2026-09-29T17:05:00Z", "2026-09-29T17:45:00Z"},
    };
    int n = 0;
    for (const auto& [starts, ends] : lessons) {
        // opens_at reuses ?2, so each lesson opens at its start. Ids run club-1, club-2 and club-3
        // because of the pre-increment.
        sql("INSERT INTO class_sessions (id, subject_id, starts_at, ends_at, opens_at) "
            "VALUES (?1, 'sub-club', ?2, ?3, ?2)",
            {"club-" + std::to_string(++n), at(starts), at(ends)});
    }
    struct Case {
        const char* now;
        const char* date;
        std::vector<std::string> today;  // start times, any order
        const char* next_start;
    };
    // 16:59Z is 23:59 on the 29th. 17:01Z is 00:01 on the 30th: the 23:30 lesson is still running
    // and carries over, the 00:05 lesson is today, and nothing is next. 28T17:00Z is exactly
    // midnight at the start of the 29th.
    const Case cases[] = {
        {"2026-09-29T16:59:00Z", "2026-09-29", {"22:00", "23:30"}, "00:05"},
        // Past midnight in the school, still the 29th in UTC.
        {"2026-09-29T17:01:00Z", "2026-09-30", {"23:30", "00:05"}, nullptr},
        {"2026-09-28T17:00:00Z", "2026-09-29", {"22:00", "23:30"}, "00:05"},
    };
    for (const auto& c : cases) {
        set_now(at(c.now));
        const auto day = my_day();
        EXPECT_EQ(day["date"], c.date) << c.now;
        std::vector<std::string> starts;
        for (const auto& found : day["lessons"]) starts.push_back(found["startTime"]);
        // Both sides are sorted, because the order of the lessons is not what this test checks.
        std::sort(starts.begin(), starts.end());
        auto expected = c.today;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(starts, expected) << c.now;
        // next can be null. In that case null is compared with null instead of reading startTime
        // from it.
        EXPECT_EQ(day["next"].is_null() ? json() : day["next"]["startTime"],
                  c.next_start ? json(c.next_start) : json())
            << c.now;
    }
}

TEST_F(MyDay, CardSummariesAreForEndedClassesOfTheViewer) {
    // The 07:00 Vietnamese class has ended and the student took part in it, so its record comes
    // back complete with the stars total.
    const auto summary = call("ClassroomMyCardSummary", {{"sessionId", "ses-tv-4a-done"}}, token_);
    EXPECT_EQ(summary["data"]["mySessionRecord"],
              json({{"header", {{"sessionId", "ses-tv-4a-done"}, {"status", "COMPLETE"}}},
                    {"starsTotal", 3},
                    {"participated", true}}));

    // A second account, signed in with its own arguments, that is used for the ROOM_FORBIDDEN
    // case.
    const std::string mai = sign_in("mai.vo", "device-key-1", "hoa-mai");
    struct Case {
        const char* session;
        std::string token;
        const char* code;
        const char* reason;
    };
    // A class that is still open is not ready, an unknown id is not found, another account is
    // forbidden, and a bad token is unauthenticated. In every one of these the data comes back
    // null.
    const Case refused[] = {
        {"ses-toan-4a-open", token_, "NOT_FOUND", "RECORD_NOT_READY"},
        {"ses-khong-co", token_, "NOT_FOUND", "SESSION_NOT_FOUND"},
        {"ses-tv-4a-done", mai, "FORBIDDEN", "ROOM_FORBIDDEN"},
        {"ses-tv-4a-done", "not-a-token", "UNAUTHENTICATED", "SESSION_EXPIRED"},
    };
    for (const auto& c : refused) {
        const auto answer = call("ClassroomMyCardSummary", {{"sessionId", c.session}}, c.token);
        EXPECT_TRUE(answer["data"]["mySessionRecord"].is_null()) << c.reason;
        EXPECT_EQ(answer["errors"][0]["extensions"]["code"], c.code) << answer.dump();
        EXPECT_EQ(answer["errors"][0]["extensions"]["reason"], c.reason) << answer.dump();
    }

    // Setting ended_reason to AUTO turns the header status from COMPLETE into ABNORMAL.
    sql("UPDATE class_sessions SET ended_reason = 'AUTO' WHERE id = 'ses-tv-4a-done'");
    const auto abnormal = call("ClassroomMyCardSummary", {{"sessionId", "ses-tv-4a-done"}}, token_);
    EXPECT_EQ(abnormal["data"]["mySessionRecord"]["header"]["status"], "ABNORMAL");
}

TEST_F(MyDay, ASignedOutSessionIsToldWhy) {
    // A call with no token at all is refused as SESSION_EXPIRED.
    EXPECT_EQ(call("ClassroomMyDay")["errors"][0]["extensions"]["reason"], "SESSION_EXPIRED");
    // After the revoke, calls with the old token report SESSION_REVOKED and echo LOCKED back as
    // revokedReason.
    control("session-revoke",
            {{"school", "demo"}, {"username", "an.nguyen"}, {"reason", "LOCKED"}});
    const auto answer = call("ClassroomMyDay", json::object(), token_);
    EXPECT_TRUE(answer["data"]["myDay"].is_null());
    const auto& extensions = answer["errors"][0]["extensions"];
    EXPECT_EQ(extensions["code"], "UNAUTHENTICATED");
    EXPECT_EQ(extensions["reason"], "SESSION_REVOKED");
    EXPECT_EQ(extensions["revokedReason"], "LOCKED");
}

}  // namespace
}  // namespace veltra::server
