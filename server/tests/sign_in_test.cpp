/*
 * Drives sign-in through the fixture's login and call helpers against seeded accounts. It covers
 * student login and logout, each refusal status, rate limiting, first-password tickets and the
 * device limit. The fixture's clock (now and set_now) lets the time windows be crossed without
 * waiting. A separate plain test calls first_password_problem directly to check the student and
 * staff password rules.
 */
#include <gtest/gtest.h>

#include "accounts/password_rules.hpp"
#include "api_fixture.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// Sign-in, first passwords and the device limit through the app's own documents.
class SignIn : public testing::ApiFixture {};

TEST_F(SignIn, AStudentSignsInAndTheSessionReadsBackUntilSignOut) {
    const auto answer = login("an.nguyen", "hocsinh123");
    const auto& result = answer["data"]["login"];
    ASSERT_EQ(result["status"], "OK") << answer.dump();
    // The token is kept so that the later calls act as this session.
    const std::string token = result["sessionToken"];
    EXPECT_EQ(result["viewer"]["school"]["name"], "Trường Tiểu học Demo");
    EXPECT_TRUE(result["passwordChangeTicket"].is_null());

    const auto me = call("ClassroomMe", json::object(), token);
    EXPECT_EQ(me["data"]["me"]["fullName"], "Nguyễn Minh An");
    EXPECT_EQ(me["data"]["me"]["kind"], "STUDENT");
    EXPECT_TRUE(me["data"]["signedOutReason"].is_null());
    // exactly the selected fields, in order
    EXPECT_EQ(me["data"]["me"].size(), 7U);

    EXPECT_EQ(call("ClassroomLogout", json::object(), token)["data"]["logout"], true);
    // After logout the same token gives a null me with reason LOGOUT. An unknown token gives
    // EXPIRED, and a call with no token gives no reason at all.
    const auto after = call("ClassroomMe", json::object(), token);
    EXPECT_TRUE(after["data"]["me"].is_null());
    EXPECT_EQ(after["data"]["signedOutReason"], "LOGOUT");

    const auto stranger = call("ClassroomMe", json::object(), "not-a-token");
    EXPECT_TRUE(stranger["data"]["me"].is_null());
    EXPECT_EQ(stranger["data"]["signedOutReason"], "EXPIRED");
    const auto nobody = call("ClassroomMe");
    EXPECT_TRUE(nobody["data"]["signedOutReason"].is_null());
}

TEST_F(SignIn, EachRefusalHasItsStatus) {
    struct Case {
        const char* user;
        const char* password;
        const char* school;
        const char* status;
    };
    // A wrong password, an unknown user, and the right password at the wrong school all share
    // INVALID_CREDENTIALS, so a refusal does not reveal which part was wrong. Accounts that are
    // not students get APP_STUDENTS_ONLY. The slip password gets PASSWORD_CHANGE_REQUIRED.
    const Case cases[] = {
        {"an.nguyen", "sai-mat-khau", "demo", "INVALID_CREDENTIALS"},
        {"khong.co", "hocsinh123", "demo", "INVALID_CREDENTIALS"},
        {"an.nguyen", "hocsinh123", "hoa-mai", "INVALID_CREDENTIALS"},
        {"co.lan", "giaovien123", "demo", "APP_STUDENTS_ONLY"},
        {"phuhuynh", "phuhuynh123", "demo", "APP_STUDENTS_ONLY"},
        {"binh.tran", "doimatkhau1", "demo", "PASSWORD_CHANGE_REQUIRED"},
    };
    for (const auto& c : cases) {
        const auto answer = login(c.user, c.password, "device-key-1", c.school);
        EXPECT_EQ(answer["data"]["login"]["status"], c.status) << c.user << " " << answer.dump();
        // No refusal hands out a session token.
        EXPECT_TRUE(answer["data"]["login"]["sessionToken"].is_null());
    }
    // A locked account is refused through the errors list with FORBIDDEN and LOCKED, not through a
    // login status.
    const auto locked = login("cuong.le", "hocsinh123");
    EXPECT_EQ(locked["errors"][0]["extensions"]["code"], "FORBIDDEN");
    EXPECT_EQ(locked["errors"][0]["extensions"]["reason"], "LOCKED");
}

TEST_F(SignIn, RepeatedFailuresAreRateLimitedForTenMinutes) {
    // Each probe uses the correct password, so the test shows that the limit blocks even correct
    // attempts.
    const auto status = [&] { return login("an.nguyen", "hocsinh123")["data"]["login"]["status"]; };
    const auto started = now();
    for (int i = 0; i < 4; ++i) login("an.nguyen", "sai");
    EXPECT_EQ(status(), "OK") << "four failures are not yet limited";
    // The successful probe after four failures did not clear the count, because this fifth failure
    // still triggers the limit.
    login("an.nguyen", "sai");
    EXPECT_EQ(status(), "RATE_LIMITED");
    // Hashing the passwords takes real time, so each side of the window is checked half a
    // minute from its end.
    set_now(started + 600'000 - 30'000);  // ten minutes
    EXPECT_EQ(status(), "RATE_LIMITED");
    set_now(started + 600'000 + 30'000);
    EXPECT_EQ(status(), "OK");
}

TEST_F(SignIn, FirstPasswordTicketsFollowTheRulesAndAreSingleUse) {
    // The slip password yields a ticket and the pending account's details, but no session.
    const auto first = login("binh.tran", "doimatkhau1")["data"]["login"];
    EXPECT_EQ(first["pendingAccount"]["givenName"], "Bình");
    const std::string ticket = first["passwordChangeTicket"];
    const auto change = [&](const std::string& password) {
        return call("ClassroomCompleteFirstPassword",
                    {{"input",
                      {{"ticket", ticket},
                       {"newPassword", password}}}})["data"]["completeFirstPasswordChange"];
    };
    // The passwords are refused in this order: six characters is too short, letters alone lack a
    // digit, and reusing the slip password is refused.
    const std::pair<const char*, const char*> refused[] = {
        {"abc123", "TOO_SHORT"},
        {"chiconchu", "LETTERS_AND_DIGITS"},
        {"doimatkhau1", "SAME_AS_SLIP"},
    };
    // The same ticket is used for all three refusals and then for the accepted change, which shows
    // that refusals do not use it up.
    for (const auto& [password, code] : refused) {
        const auto result = change(password);
        EXPECT_EQ(result["status"], "INVALID_NEW_PASSWORD") << password;
        EXPECT_EQ(result["fieldErrors"][0]["code"], code) << password;
    }
    const auto saved = change("binhtran2024");
    EXPECT_EQ(saved["status"], "OK");
    EXPECT_FALSE(saved["sessionToken"].is_null());
    // Once a change has succeeded, the ticket is spent and reads as TICKET_EXPIRED.
    EXPECT_EQ(change("binhtran2025")["status"], "TICKET_EXPIRED");
    EXPECT_EQ(login("binh.tran", "binhtran2024", "device-key-2")["data"]["login"]["status"], "OK");
}

TEST_F(SignIn, TicketsExpireAfterFiveMinutes) {
    // The time is taken before login, so the window is measured from a moment no later than when
    // the ticket was issued.
    const auto issued = now();
    const std::string ticket =
        login("binh.tran", "doimatkhau1")["data"]["login"]["passwordChangeTicket"];
    const auto change = [&](const std::string& password) {
        return call(
            "ClassroomCompleteFirstPassword",
            {{"input",
              {{"ticket", ticket},
               {"newPassword", password}}}})["data"]["completeFirstPasswordChange"]["status"];
    };
    // A refused password leaves the ticket usable, so it shows the ticket is still alive. The
    // clock runs on while passwords are hashed: each side is checked half a minute from the end.
    set_now(issued + 300'000 - 30'000);  // five minutes
    EXPECT_EQ(change("abc123"), "INVALID_NEW_PASSWORD");
    set_now(issued + 300'000 + 30'000);
    EXPECT_EQ(change("binhtran2024"), "TICKET_EXPIRED");
}

TEST_F(SignIn, TheDeviceLimitLetsTheStudentSignOutAnotherMachine) {
    // key-a and key-b fill the two device slots that the limit reports below.
    const std::string first_token =
        login("an.nguyen", "hocsinh123", "key-a")["data"]["login"]["sessionToken"];
    ASSERT_EQ(login("an.nguyen", "hocsinh123", "key-b")["data"]["login"]["status"], "OK");
    // Signing in again on a machine that already has a session does not count twice.
    ASSERT_EQ(login("an.nguyen", "hocsinh123", "key-b")["data"]["login"]["status"], "OK");

    const auto limited = login("an.nguyen", "hocsinh123", "key-c")["data"]["login"];
    ASSERT_EQ(limited["status"], "DEVICE_LIMIT_REACHED");
    const auto& limit = limited["deviceLimit"];
    EXPECT_EQ(limit["maxDevices"], 2);
    // The requesting machine is described as current and labelled from its device key. Both
    // existing sessions are listed under others.
    EXPECT_EQ(limit["current"]["label"], "Máy key-c");
    EXPECT_EQ(limit["current"]["current"], true);
    ASSERT_EQ(limit["others"].size(), 2U);
    std::string device_a;
    for (const auto& device : limit["others"]) {
        if (device["label"] == "Máy key-a") device_a = device["id"];
        // Index 14 is the first character of the third hyphen-separated group in canonical UUID
        // text.
        EXPECT_EQ(device["id"].get<std::string>()[14], '7');  // a version-7 UUID
    }
    ASSERT_FALSE(device_a.empty());

    // The ticket and the chosen device are sent from key-c, the machine that was refused.
    const auto resolved =
        call("ClassroomResolveDeviceLimit", {{"ticket", limit["ticket"]}, {"deviceId", device_a}},
             std::nullopt, "key-c");
    EXPECT_EQ(resolved["data"]["resolveDeviceLimit"]["status"], "OK") << resolved.dump();
    // The key-a token now reads as signed out by the student's choice.
    const auto signed_out = call("ClassroomMe", json::object(), first_token, "key-a");
    EXPECT_TRUE(signed_out["data"]["me"].is_null());
    EXPECT_EQ(signed_out["data"]["signedOutReason"], "USER_CHOICE");
    // Sending the same ticket again is refused as expired.
    EXPECT_EQ(call("ClassroomResolveDeviceLimit",
                   {{"ticket", limit["ticket"]},
                    {"deviceId", device_a}})["data"]["resolveDeviceLimit"]["status"],
              "TICKET_EXPIRED");
}

TEST_F(SignIn, SchoolsAreFoundByCodeAndUnbuiltOperationsAreRefusedCleanly) {
    EXPECT_EQ(call("ClassroomSchoolByCode", {{"code", "hoa-mai"}})["data"]["schoolByCode"]["name"],
              "Trường THCS Hoa Mai");
    EXPECT_TRUE(
        call("ClassroomSchoolByCode", {{"code", "khong-co"}})["data"]["schoolByCode"].is_null());
    // An operation the server has not built yet is answered with an UNAVAILABLE error.
    const auto later = call("StudentSavedWorks");
    EXPECT_EQ(later["errors"][0]["extensions"]["code"], "UNAVAILABLE");
}

TEST(PasswordRules, StudentsAndStaffHaveTheirOwnRules) {
    struct Case {
        const char* kind;
        const char* full_name;
        const char* password;
        const char* problem;  // nullptr: accepted
    };
    // These rows show that length is counted in characters: ánh1234 is 8 bytes in UTF-8 but 7
    // characters, so it is too short. Accented letters such as ế count as letters. Staff passwords
    // need both letter cases, so matkhau2024 is refused. A staff password is refused when it
    // contains a name part, matched without case or accents: LAN, Pham and Ha all match. Chao and
    // Dodo are accepted.
    const Case cases[] = {
        {"STUDENT", "Trần Minh Anh", "anh12345", nullptr},
        {"STUDENT", "Trần Minh Anh", "ánh1234", "TOO_SHORT"},
        {"STUDENT", "Trần Minh Anh", "12345678", "LETTERS_AND_DIGITS"},
        {"STUDENT", "Trần Minh Anh", "phiếu1234", nullptr},
        {"TEACHER", "Phạm Thị Lan", "Matkhau2024", nullptr},
        {"TEACHER", "Phạm Thị Lan", "Mk2024abc", "TOO_SHORT"},
        {"TEACHER", "Phạm Thị Lan", "matkhau2024", "CHARACTER_CLASSES"},
        {"TEACHER", "Phạm Thị Lan", "XinChaoLAN9", "CONTAINS_NAME"},
        {"TEACHER", "Phạm Thị Lan", "Phamvan2024", "CONTAINS_NAME"},
        {"TEACHER", "Đỗ Thu Hà", "Ha2024xyzQQ", "CONTAINS_NAME"},
        {"TEACHER", "Đỗ Thu Hà", "xyzHa2024QQ", "CONTAINS_NAME"},
        {"TEACHER", "Đỗ Thu Hà", "Chao2024Xyz", nullptr},
        {"TEACHER", "Đỗ Thu Hà", "Dodo2024Xyz", nullptr},
    };
    for (const auto& c : cases) {
        // None of the passwords equals the fixed fourth argument, so that argument plays no part
        // in these results.
        const auto problem = first_password_problem(c.kind, c.full_name, c.password, "phieu-cu");
        if (c.problem == nullptr) {
            // Google Test evaluates the streamed text only when the expectation fails, and by then
            // problem holds a value, so dereferencing it is valid.
            EXPECT_EQ(problem, std::nullopt) << c.password << ": " << problem->code;
        } else {
            ASSERT_TRUE(problem.has_value()) << c.password;
            EXPECT_EQ(problem->code, c.problem) << c.password;
        }
    }
}

}  // namespace
}  // namespace veltra::server
