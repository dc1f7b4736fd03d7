/*
 * Tests the focus-set control action and the ClassroomReportFocusState call through the API
 * fixture. SetUp registers the focus and overview actions and signs in a student whose token is
 * used for every call. session() reads the class through the app's ClassroomSession query.
 * overview_of() finds the same class in the overview control action's output, so each change is
 * checked from both sides.
 */
#include "control/focus_control.hpp"

#include <gtest/gtest.h>

#include "api_fixture.hpp"
#include "control/teacher_overview.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

constexpr const char* open_class = "ses-toan-4a-open";

// The teacher's Focus switches and the students' focus reports, through the control actions the
// console and the end-to-end tests use and the app's own documents.
class FocusControl : public testing::ApiFixture {
  protected:
    // The base setup runs first because the actions are bound to its control registry, store,
    // notices and clock.
    void SetUp() override {
        ApiFixture::SetUp();
        add_focus_actions(control_, *store_, *notices_);
        add_overview_action(control_, *store_, clock_);
        token_ = sign_in("an.nguyen");
    }

    json session() {
        return call("ClassroomSession", {{"id", open_class}}, token_)["data"]["classSession"];
    }
    // Returns null when the class is absent, so a missing session shows up as a failed comparison
    // rather than an exception.
    json overview_of(const std::string& session_id) {
        for (const auto& session : control("overview", json::object())["classSessions"]) {
            if (session["id"] == session_id) return session;
        }
        return nullptr;
    }

    std::string token_;
};

TEST_F(FocusControl, FocusSetChangesTheSessionAndTellsTheRoom) {
    EXPECT_EQ(session()["focusOn"], false);
    // The reply states both switches, so captureBlock, which the body left out, reads back as its
    // current false.
    EXPECT_EQ(control("focus-set", {{"sessionId", open_class}, {"focusOn", true}}),
              (json{{"sessionId", open_class}, {"focusOn", true}, {"captureBlock", false}}));
    control("focus-set", {{"sessionId", open_class}, {"captureBlock", true}});
    const auto read = session();
    EXPECT_EQ(read["focusOn"], true) << "a switch left out keeps its value";
    EXPECT_EQ(read["captureBlock"], true);
    // Two successful calls gave two notices. The empty account id means the audience is the room
    // and not a single account.
    const auto changed = recorded_.of_type("focus.changed");
    ASSERT_EQ(changed.size(), 2U);
    EXPECT_EQ(changed[0].notice["parts"], json::array({"session"}));
    EXPECT_TRUE(changed[0].audience.account_id.empty());
    EXPECT_EQ(overview_of(open_class)["focusOn"], true);
}

struct BadFocusSet {
    const char* name;
    json body;
    int status;
};

TEST_F(FocusControl, FocusSetRefusesBadBodiesAndChangesNothing) {
    // Each body has to be refused with the given status. The mistyped captureBlock next to a valid
    // focusOn shows that the whole body is refused, not half applied.
    const std::vector<BadFocusSet> cases{
        {"no session", {{"focusOn", true}}, 400},
        {"no switch", {{"sessionId", open_class}}, 400},
        {"a word for a switch", {{"sessionId", open_class}, {"focusOn", "yes"}}, 400},
        {"one good, one mistyped",
         {{"sessionId", open_class}, {"focusOn", true}, {"captureBlock", 1.5}},
         400},
        {"unknown class", {{"sessionId", "ses-none"}, {"focusOn", true}}, 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(control("focus-set", c.body)["status"], c.status);
    }
    // Nothing changed and no notice went out after any refused body.
    EXPECT_EQ(session()["focusOn"], false);
    EXPECT_TRUE(recorded_.of_type("focus.changed").empty());
}

TEST_F(FocusControl, TheOverviewListsEachReportInTheOrderReceived) {
    const auto report = [&](const json& input) {
        return call("ClassroomReportFocusState", {{"input", input}}, token_);
    };
    report({{"sessionId", open_class}, {"state", "LOCKING"}});
    // One second between reports makes the first receivedAt strictly earlier than the second.
    set_now(now() + 1000);
    report({{"sessionId", open_class},
            {"state", "LOST"},
            {"event", "SWITCHED_WINDOW"},
            {"occurredAt", "2026-12-14T08:00:00.000Z"}});
    report({{"sessionId", open_class},
            {"state", "FAILED"},
            {"event", "LOCK_FAILED"},
            {"reason", "OS_ERROR"}});
    // Each report keeps the caller's account, fills event and reason with null when they are left
    // out, and passes occurredAt through as it was sent.
    const auto reports = overview_of(open_class)["focusReports"];
    ASSERT_EQ(reports.size(), 3U) << reports.dump();
    EXPECT_EQ(reports[0]["state"], "LOCKING");
    EXPECT_TRUE(reports[0]["event"].is_null());
    EXPECT_EQ(reports[1], (json{{"accountId", "acc-an-nguyen"},
                                {"state", "LOST"},
                                {"event", "SWITCHED_WINDOW"},
                                {"reason", nullptr},
                                {"occurredAt", "2026-12-14T08:00:00.000Z"},
                                {"receivedAt", reports[1]["receivedAt"]}}));
    // Both stamps share one ISO format, so string order matches time order.
    EXPECT_LT(reports[0]["receivedAt"].get<std::string>(),
              reports[1]["receivedAt"].get<std::string>());
    EXPECT_EQ(reports[2]["reason"], "OS_ERROR");
}

}  // namespace
}  // namespace veltra::server
