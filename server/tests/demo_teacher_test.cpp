/*
 * Checks which moves the demo teacher makes at a given moment, from a document whose classSessions
 * each carry an id, status, start, end and lobby. Each move is rendered as its action followed by
 * its JSON body, so a whole answer compares as one ordered list of strings.
 */
#include "control/demo_teacher.hpp"

#include <gtest/gtest.h>

#include "schedule/school_time.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// Turns an ISO literal into the time value that demo_teacher_moves takes as now, so the tests can
// state moments in readable form.
std::int64_t at(const char* iso) {
    return parse_iso_time(iso).value();
}

json session(const char* id, const char* status, const char* starts, const char* ends,
             json lobby = json::array()) {
    return {{"id", id},
            {"status", status},
            {"startsAt", starts},
            {"endsAt", ends},
            {"lobby", std::move(lobby)}};
}

// Wraps the sessions in a classSessions document and keeps the order in which the moves come back.
std::vector<std::string> moves_at(const json& sessions, const char* now) {
    std::vector<std::string> described;
    for (const auto& move : demo_teacher_moves({{"classSessions", sessions}}, at(now))) {
        described.push_back(move.action + " " + move.body.dump());
    }
    return described;
}

TEST(DemoTeacher, OpensTheDueLessonAndLetsInWhoHasWaited) {
    const json lobby =
        json::array({{{"entryId", "e-long"}, {"requestedAt", "2026-09-29T03:00:00.000Z"}},
                     {{"entryId", "e-new"}, {"requestedAt", "2026-09-29T03:00:02.500Z"}}});
    const json sessions = json::array(
        {session("open", "OPEN", "2026-09-29T02:50:00.000Z", "2026-09-29T03:35:00.000Z", lobby),
         session("due", "SCHEDULED", "2026-09-29T03:14:00.000Z", "2026-09-29T04:00:00.000Z"),
         session("later", "SCHEDULED", "2026-09-29T05:00:00.000Z", "2026-09-29T05:45:00.000Z"),
         session("done", "ENDED", "2026-09-29T01:00:00.000Z", "2026-09-29T01:45:00.000Z", lobby)});
    // At 03:00:04, e-long has waited 4 s and is admitted, while e-new has waited 1.5 s and is not.
    // "due" starts 14 minutes later and is opened, while "later" is two hours off. The ENDED
    // session's lobby is the same list and is ignored. The admit comes before the open.
    EXPECT_EQ(moves_at(sessions, "2026-09-29T03:00:04.000Z"),
              (std::vector<std::string>{R"(lobby-admit {"entryId":"e-long"})",
                                        R"(class-open {"sessionId":"due"})"}));
}

TEST(DemoTeacher, SeedsAgainWhenTheDemoDayHasNoLesson) {
    // With no sessions at all, the one move is a reset with an empty body.
    EXPECT_EQ(moves_at(json::array(), "2026-09-29T03:00:00.000Z"),
              (std::vector<std::string>{"reset {}"}));
}

}  // namespace
}  // namespace veltra::server
