/*
 * Tests join links against the demo seed laid out at 03:00Z. A token's first letter marks the
 * role: 's' for a student link, 't' for a teacher link. Redeeming needs no bearer token, only an
 * optional device key, and yields a session scoped to one class. The tests cover the outcome for
 * each link state, what a redeemed session can reach, the sessions it replaces on the same device,
 * its end when the class closes, the validity window, per-device limits on failed guesses, and the
 * checks made when a link is created.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "accounts/credentials.hpp"
#include "api_fixture.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;
using testing::at;

// The demo seed's join links, laid out at 10:00 in Hồ Chí Minh City on 29 September 2026.
constexpr const char* an_open_now = "sDemoAnToan4aOpenNow0001";
constexpr const char* an_later = "sDemoAnChinhTaLater00002";
constexpr const char* an_done = "sDemoAnTapDocDone0000003";
// A link to the open class for an account that the cases show as locked.
constexpr const char* cuong_locked = "sDemoCuongToan4aOpen0005";
constexpr const char* teacher_open = "tDemoCoLanToan4aOpen0006";

class JoinLinks : public testing::ApiFixture {
  protected:
    // Every test starts from the seed laid out at 03:00Z.
    void SetUp() override {
        ApiFixture::SetUp();
        seed_at(at("2026-09-29T03:00:00Z"));
    }

    // Calls with no bearer token, so only the link and the device key identify the caller.
    json redeem(const std::string& token, const std::optional<std::string>& device) {
        return call("ClassroomRedeemJoinLink",
                    {{"token", token}, {"device", {{"platform", "WINDOWS"}, {"label", "Máy lớp"}}}},
                    std::nullopt, device);
    }
    // Defaults to its own device key. The guessing test passes "guesser" to show that status
    // checks fall under the same per-device limit.
    json status(const std::string& token, const std::string& device = "status-device") {
        return call("ClassroomJoinLinkStatus", {{"token", token}}, std::nullopt, device);
    }
    json me(const std::string& token) { return call("ClassroomMe", json::object(), token)["data"]; }
    // An ended session still answers ClassroomMe, with the reason it was signed out.
    std::string reason_of_end(const std::string& token) {
        return me(token)["signedOutReason"].get<std::string>();
    }
};

// target says whether a refusal carries the link's class details. Well-formed known links are
// FORBIDDEN with a target, while unknown or malformed tokens are NOT_FOUND without one.
TEST_F(JoinLinks, EachLinkStateHasItsOutcome) {
    struct Case {
        const char* token;
        const char* outcome;  // the refusal reason, or the destination when redeemed
        const char* state;
        bool target;
    };
    const Case cases[] = {
        {an_open_now, "LOBBY", "OK", true},
        {teacher_open, "CLASS", "OK", true},  // the class is open: no preparation step
        {an_later, "LINK_NOT_YET_VALID", "NOT_YET_VALID", true},
        {an_done, "LINK_EXPIRED", "ENDED", true},
        {cuong_locked, "ACCOUNT_LOCKED", "LOCKED", true},
        {"sNoSuchLinkWasEverMade01", "LINK_INVALID", "INVALID", false},
        {"xDemoAnToan4aOpenNow0001", "LINK_INVALID", "INVALID", false},  // unknown role
        {"sDemo", "LINK_INVALID", "INVALID", false},                     // too short
        {"sDemo.An+Toan/4aOpenNow", "LINK_INVALID", "INVALID", false},   // not base64url
    };
    // A fresh device key for each case keeps one case's session or failed attempt from affecting
    // the next.
    int machine = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(status(c.token)["data"]["joinLinkStatus"]["state"], c.state) << c.token;
        const auto answer = redeem(c.token, "machine-" + std::to_string(++machine));
        const auto& result = answer["data"]["redeemJoinLink"];
        // Both working links point at the same open class. The student goes to the lobby and the
        // teacher straight to the class.
        if (std::string_view(c.state) == "OK") {
            ASSERT_TRUE(result["sessionToken"].is_string()) << answer.dump();
            EXPECT_EQ(result["destination"], c.outcome) << c.token;
            EXPECT_EQ(result["target"]["sessionId"], "ses-toan-4a-open");
            continue;
        }
        EXPECT_TRUE(result.is_null()) << c.token;
        const auto& extensions = answer["errors"][0]["extensions"];
        EXPECT_EQ(extensions["reason"], c.outcome) << c.token;
        EXPECT_EQ(extensions["code"], c.target ? "FORBIDDEN" : "NOT_FOUND") << c.token;
        EXPECT_EQ(extensions.contains("target"), c.target) << c.token;
    }
}

// The link opens at 02:40, ten minutes before the 02:50 start, and its window ends with the lesson
// at 03:35.
TEST_F(JoinLinks, AStudentLinkLeadsToTheLobbyOfOneClass) {
    const auto answer = redeem(an_open_now, "family-pc");
    const auto& result = answer["data"]["redeemJoinLink"];
    EXPECT_EQ(result["destination"], "LOBBY");
    EXPECT_EQ(result["reused"], false);
    EXPECT_TRUE(result["replacedFullName"].is_null());
    EXPECT_EQ(result["viewer"]["fullName"], "Nguyễn Minh An");
    EXPECT_EQ(result["target"], json({{"sessionId", "ses-toan-4a-open"},
                                      {"subjectId", "sub-toan-4a"},
                                      {"role", "STUDENT"},
                                      {"title", "Phép nhân có nhớ"},
                                      {"subjectName", "Toán"},
                                      {"className", "4A"},
                                      {"schoolName", "Trường Tiểu học Demo"},
                                      {"channelName", nullptr},
                                      {"startsAt", "2026-09-29T02:50:00.000Z"},
                                      {"endsAt", "2026-09-29T03:35:00.000Z"},
                                      {"opensAt", "2026-09-29T02:40:00.000Z"},
                                      {"validFrom", "2026-09-29T02:40:00.000Z"},
                                      {"validUntil", "2026-09-29T03:35:00.000Z"}}));

    // The session is scoped to the link's class.
    const std::string token = result["sessionToken"];
    EXPECT_EQ(me(token)["me"]["scopeSessionId"], "ses-toan-4a-open");
    // The schedule of a link session is its one class; other classes' records stay closed.
    const auto day = call("ClassroomMyDay", json::object(), token)["data"]["myDay"];
    ASSERT_EQ(day["lessons"].size(), 1U);
    EXPECT_EQ(day["lessons"][0]["entry"]["sessionId"], "ses-toan-4a-open");
    EXPECT_TRUE(day["next"].is_null());
    // Another class's card is refused with a scope mismatch.
    const auto other = call("ClassroomMyCardSummary", {{"sessionId", "ses-tv-4a-done"}}, token);
    EXPECT_EQ(other["errors"][0]["extensions"]["reason"], "SCOPE_SESSION_MISMATCH");
    // The token is kept only as a digest.
    store_->with([&](Database& db) {
        // The IN list looks for either the raw token or its digest in one count.
        auto rows = std::get<Statement>(
            db.query("SELECT COUNT(*) FROM join_links WHERE token_hash IN (?1, ?2)",
                     {std::string(an_open_now), credential_digest(an_open_now)}));
        rows.step();
        EXPECT_EQ(rows.integer(0), 1);
    });
}

// Mai holds the shared PC, An holds a tablet session, and An also holds a laptop session of the
// account itself.
TEST_F(JoinLinks, RedeemingReplacesWhateverTheMachineHeld) {
    const auto mai = sign_in("mai.vo", "shared-pc", "hoa-mai");
    const auto an_elsewhere = sign_in("an.nguyen", "an-tablet");
    const auto own = sign_in("an.nguyen", "an-laptop");
    // Redeeming on the shared PC ends Mai's session and names her. An's tablet session on another
    // device survives.
    const auto first = redeem(an_open_now, "shared-pc")["data"]["redeemJoinLink"];
    EXPECT_EQ(first["replacedFullName"], "Võ Thanh Mai");
    EXPECT_EQ(first["reused"], false);
    EXPECT_EQ(reason_of_end(mai), "LINK_SWITCH");
    EXPECT_TRUE(me(an_elsewhere)["me"].is_object());

    // The same class again on the same machine: the earlier link session goes quietly.
    const auto again = redeem(an_open_now, "shared-pc")["data"]["redeemJoinLink"];
    // Redeeming the same class again on the same device reuses the place. The earlier link session
    // ends as LOGOUT and no one is named.
    EXPECT_EQ(again["reused"], true);
    EXPECT_TRUE(again["replacedFullName"].is_null());
    EXPECT_EQ(reason_of_end(first["sessionToken"]), "LOGOUT");

    // The realtime hub was told about every session that ended, with its reason.
    const Revocations expected{
        {credential_digest(mai), "LINK_SWITCH"},
        {credential_digest(first["sessionToken"].get<std::string>()), "LOGOUT"}};
    // Sessions are announced by the digest of their token, in the order they ended.
    EXPECT_EQ(announced(), expected);

    // The student's own full session on a machine is switched as well, without a name.
    const auto third = redeem(an_open_now, "an-laptop")["data"]["redeemJoinLink"];
    // Replacing the student's own session gives no replacedFullName but still ends it as
    // LINK_SWITCH.
    EXPECT_TRUE(third["replacedFullName"].is_null());
    EXPECT_EQ(reason_of_end(own), "LINK_SWITCH");
    // A caller without a device key replaces nothing.
    EXPECT_EQ(redeem(an_open_now, std::nullopt)["data"]["redeemJoinLink"]["reused"], false);
    // The redeem without a device key left the shared PC's session running.
    EXPECT_TRUE(me(again["sessionToken"])["me"].is_object());
}

// Ending and cancelling both revoke link sessions, but with different reasons and different later
// refusals of the link. Each records the closed class with its own reason.
TEST_F(JoinLinks, ClosingTheClassEndsItsLinkSessions) {
    struct Case {
        const char* action;
        const char* revoked_reason;
        const char* link_refusal;
        const char* closed_reason;
    };
    const Case cases[] = {
        {"class-end", "SESSION_ENDED", "LINK_EXPIRED", "TEACHER"},
        {"class-cancel", "SESSION_CANCELLED", "LINK_REVOKED", "CANCELLED"},
    };
    for (const auto& c : cases) {
        // Reseeding puts the class back to open, and clearing the record keeps only this case's
        // closure.
        seed_at(at("2026-09-29T03:00:00Z"));
        closed_classes_.clear();
        const std::string link_session =
            redeem(an_open_now, "family-pc")["data"]["redeemJoinLink"]["sessionToken"];
        const auto full_session = sign_in("an.nguyen", "an-tablet");
        const auto result = control(c.action, {{"sessionId", "ses-toan-4a-open"}});
        EXPECT_FALSE(result.contains("error")) << result.dump();
        EXPECT_EQ(reason_of_end(link_session), c.revoked_reason) << c.action;
        EXPECT_TRUE(me(full_session)["me"].is_object()) << c.action;
        const auto refused = redeem(an_open_now, "family-pc");
        EXPECT_EQ(refused["errors"][0]["extensions"]["reason"], c.link_refusal) << c.action;
        const std::vector<std::pair<std::string, std::string>> closed{
            {"ses-toan-4a-open", c.closed_reason}};
        EXPECT_EQ(closed_classes_, closed) << c.action;
    }
}

// A new student link for a later lesson, usable only from 04:00 to 04:30.
TEST_F(JoinLinks, ALinkIsUsableWithinItsOwnWindow) {
    const auto created = control("join-link-create", {{"sessionId", "ses-tv-4a-later"},
                                                      {"school", "demo"},
                                                      {"username", "an.nguyen"},
                                                      {"validFrom", "2026-09-29T04:00:00Z"},
                                                      {"validUntil", "2026-09-29T04:30:00Z"}});
    const std::string token = created["token"];
    EXPECT_EQ(token.front(), 's');
    struct Case {
        const char* now;
        const char* refusal;  // nullptr: redeemed
    };
    // validFrom is inclusive and validUntil exclusive: 03:59:59 is too early, while 04:00:00 and
    // 04:29:59 redeem, and 04:30:00 has expired.
    const Case cases[] = {
        {"2026-09-29T03:59:59Z", "LINK_NOT_YET_VALID"},
        {"2026-09-29T04:00:00Z", nullptr},
        {"2026-09-29T04:29:59Z", nullptr},
        {"2026-09-29T04:30:00Z", "LINK_EXPIRED"},
    };
    for (const auto& c : cases) {
        set_now(at(c.now));
        const auto answer = redeem(token, "family-pc");
        if (c.refusal == nullptr) {
            EXPECT_TRUE(answer["data"]["redeemJoinLink"]["sessionToken"].is_string()) << c.now;
            continue;
        }
        const auto& extensions = answer["errors"][0]["extensions"];
        EXPECT_EQ(extensions["reason"], c.refusal) << c.now;
        // Even a refusal for timing names the class the link is for.
        EXPECT_EQ(extensions["target"]["sessionId"], "ses-tv-4a-later") << c.now;
    }
    set_now(at("2026-09-29T03:00:00Z"));
    // A too-early refusal gives validFrom in millisecond form, and status reports only the state
    // and that time.
    EXPECT_EQ(redeem(token, "family-pc")["errors"][0]["extensions"]["validFrom"],
              "2026-09-29T04:00:00.000Z");
    EXPECT_EQ(status(token)["data"]["joinLinkStatus"],
              json({{"state", "NOT_YET_VALID"}, {"validFrom", "2026-09-29T04:00:00.000Z"}}));
}

// max_failed_attempts unknown tokens from one device lock that device out, even for a valid link
// and a status check. The refusal has no target. Other devices go on working, and after
// attempt_window_ms the same device is served again.
TEST_F(JoinLinks, GuessingTokensIsLimitedPerMachine) {
    for (int i = 0; i < max_failed_attempts; ++i) {
        redeem("sGuessedToken00000000" + std::to_string(i), "guesser");
    }
    const auto limited = redeem(an_open_now, "guesser");
    EXPECT_EQ(limited["errors"][0]["extensions"]["code"], "RATE_LIMITED");
    EXPECT_EQ(limited["errors"][0]["extensions"]["reason"], "RATE_LIMITED");
    EXPECT_FALSE(limited["errors"][0]["extensions"].contains("target"));
    EXPECT_EQ(status(an_open_now, "guesser")["errors"][0]["extensions"]["code"], "RATE_LIMITED");
    EXPECT_TRUE(redeem(an_open_now, "family-pc")["data"]["redeemJoinLink"].is_object());
    set_now(now() + attempt_window_ms);
    EXPECT_TRUE(redeem(an_open_now, "guesser")["data"]["redeemJoinLink"].is_object());
}

// Missing session, PARENT role and an unparsable validFrom give 400. An unknown class or user
// gives 404. A class the student is refused for, or a TEACHER role on a student account, gives
// 409.
TEST_F(JoinLinks, CreatingALinkChecksTheClassAndTheAccount) {
    struct Case {
        json body;
        int status;
    };
    const Case cases[] = {
        {{{"school", "demo"}, {"username", "an.nguyen"}}, 400},
        {{{"sessionId", "ses-toan-4a-open"},
          {"school", "demo"},
          {"username", "an.nguyen"},
          {"role", "PARENT"}},
         400},
        {{{"sessionId", "ses-toan-4a-open"},
          {"school", "demo"},
          {"username", "an.nguyen"},
          {"validFrom", "tomorrow"}},
         400},
        {{{"sessionId", "ses-khong-co"}, {"school", "demo"}, {"username", "an.nguyen"}}, 404},
        {{{"sessionId", "ses-toan-4a-open"}, {"school", "demo"}, {"username", "khong.co"}}, 404},
        {{{"sessionId", "ses-toan-8b-later"}, {"school", "demo"}, {"username", "an.nguyen"}}, 409},
        {{{"sessionId", "ses-toan-4a-open"},
          {"school", "demo"},
          {"username", "an.nguyen"},
          {"role", "TEACHER"}},
         409},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(control("join-link-create", c.body)["status"], c.status) << c.body.dump();
    }
    // None of the refused bodies left a row behind.
    store_->with([&](Database& db) {
        auto rows = std::get<Statement>(db.query("SELECT COUNT(*) FROM join_links"));
        rows.step();
        EXPECT_EQ(rows.integer(0), 6);  // the seed's links only
    });
    const auto teacher = control("join-link-create", {{"sessionId", "ses-toan-4a-open"},
                                                      {"school", "demo"},
                                                      {"username", "co.lan"},
                                                      {"role", "TEACHER"}});
    // A teacher account with the TEACHER role gets a 't' token.
    EXPECT_EQ(teacher["token"].get<std::string>().front(), 't');
}

}  // namespace
}  // namespace veltra::server
