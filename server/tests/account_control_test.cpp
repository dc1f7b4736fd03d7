/*
 * Tests the account control actions against the seeded demo data through ApiFixture. Refused
 * requests return their HTTP status and leave the student's session and sign-in working. A staff
 * token opens a working teacher session. Revoking a session and resetting a password end sessions
 * with their own reasons. Lowering a school's device limit signs out the least recently used
 * machine of that school only.
 */
#include <gtest/gtest.h>

#include "api_fixture.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

class AccountControl : public testing::ApiFixture {
  protected:
    // Asks ClassroomMe with the token and returns signedOutReason. It is empty whenever that field
    // is not a string, which the tests read as a session still in force.
    std::string reason_of_end(const std::string& token) {
        const auto answer = call("ClassroomMe", json::object(), token)["data"];
        return answer["signedOutReason"].is_string() ? answer["signedOutReason"].get<std::string>()
                                                     : "";
    }
};

TEST_F(AccountControl, BadRequestsChangeNothing) {
    struct Case {
        const char* action;
        json body;
        int status;
    };
    // Each row is an action, its body and the expected status: 400 for a missing or mistyped
    // field, or a limit of 0; 404 for a school, user or session the seed lacks; 409 where the
    // request conflicts with existing state.
    const Case cases[] = {
        {"session-revoke", {{"school", "demo"}, {"username", "an.nguyen"}}, 400},
        {"session-revoke",
         {{"school", "demo"}, {"username", "an.nguyen"}, {"reason", "LOGOUT"}},
         400},
        {"session-revoke", {{"school", "demo"}, {"username", "ai.do"}, {"reason", "EXPIRED"}}, 404},
        {"password-reset", {{"school", "demo"}, {"username", "an.nguyen"}}, 400},
        {"password-reset", {{"school", "demo"}, {"username", "an.nguyen"}, {"password", 7}}, 400},
        {"password-reset",
         {{"school", "x"}, {"username", "an.nguyen"}, {"password", "p1234567"}},
         404},
        {"school-device-limit", {{"school", "demo"}, {"limit", 0}}, 400},
        {"school-device-limit", {{"school", "demo"}, {"limit", "1"}}, 400},
        {"school-device-limit", {{"school", "khong-co"}, {"limit", 1}}, 404},
        {"class-open", {{"sessionId", "ses-khong-co"}}, 404},
        {"class-open", {{"sessionId", "ses-tv-4a-done"}}, 409},
        {"class-end", {{"sessionId", "ses-tv-4a-later"}}, 409},
        {"class-cancel", json::object(), 400},
        {"staff-token", {{"school", "demo"}, {"username", "an.nguyen"}}, 409},
        {"staff-token", {{"school", "demo"}, {"username", "ai.do"}}, 404},
    };
    // The sign-in happens before the cases, so the checks after the loop can show that no refusal
    // ended it.
    const auto token = sign_in("an.nguyen");
    for (const auto& c : cases) {
        EXPECT_EQ(control(c.action, c.body)["status"], c.status) << c.action << c.body.dump();
    }
    // After every refusal the session still has no end reason, and a second device can still sign
    // in, so the refused limit of 0 changed nothing.
    EXPECT_EQ(reason_of_end(token), "");
    EXPECT_EQ(login("an.nguyen", "hocsinh123", "device-key-2")["data"]["login"]["status"], "OK");
}

TEST_F(AccountControl, AStaffTokenSignsTheTeacherIn) {
    const auto answer = control("staff-token", {{"school", "demo"}, {"username", "co.lan"}});
    EXPECT_EQ(answer["accountId"], "acc-co-lan");
    const auto me = call("ClassroomMe", json::object(), answer["sessionToken"].get<std::string>());
    EXPECT_EQ(me["data"]["me"]["id"], "acc-co-lan") << me.dump();
}

TEST_F(AccountControl, EachActionSignsOutWithItsReason) {
    const auto token = sign_in("an.nguyen");
    // signedOut counts the sessions ended, here exactly the one sign-in.
    EXPECT_EQ(control("session-revoke", {{"school", "demo"},
                                         {"username", "an.nguyen"},
                                         {"reason", "EXPIRED"}})["signedOut"],
              1);
    EXPECT_EQ(reason_of_end(token), "EXPIRED");

    // A fresh sign-in is needed because the first token was just revoked.
    const auto before_reset = sign_in("an.nguyen");
    control("password-reset",
            {{"school", "demo"}, {"username", "an.nguyen"}, {"password", "phieumoi1"}});
    EXPECT_EQ(reason_of_end(before_reset), "PASSWORD_RESET");
    // The old password stops working, and the new one is accepted but must be changed before use.
    EXPECT_EQ(login("an.nguyen", "hocsinh123")["data"]["login"]["status"], "INVALID_CREDENTIALS");
    EXPECT_EQ(login("an.nguyen", "phieumoi1")["data"]["login"]["status"],
              "PASSWORD_CHANGE_REQUIRED");
}

TEST_F(AccountControl, ALowerDeviceLimitSignsOutTheLeastRecentlyUsedMachines) {
    const auto older = sign_in("an.nguyen", "key-a");
    // Moving the clock 60 s ahead makes the key-a sign-in the older one, so it is the machine
    // signed out.
    set_now(now() + 60'000);
    const auto newer = sign_in("an.nguyen", "key-b");
    // A student of another school on the same device key must not count toward this school's
    // limit.
    const auto other_student = sign_in("mai.vo", "key-a", "hoa-mai");
    const auto result = control("school-device-limit", {{"school", "demo"}, {"limit", 1}});
    EXPECT_EQ(result["signedOut"], 1);
    EXPECT_EQ(reason_of_end(older), "POLICY_REDUCED");
    EXPECT_EQ(reason_of_end(newer), "");
    EXPECT_EQ(reason_of_end(other_student), "");
    // The remaining session already fills the limit of 1, so a third device key is refused.
    EXPECT_EQ(login("an.nguyen", "hocsinh123", "key-c")["data"]["login"]["status"],
              "DEVICE_LIMIT_REACHED");
}

}  // namespace
}  // namespace veltra::server
