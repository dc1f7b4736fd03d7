#include "room/media_stand_in.hpp"

#include <gtest/gtest.h>

#include "api_fixture.hpp"
#include "control/media_control.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// The minting time in seconds. Reads default to one second later, inside the token's window.
constexpr std::int64_t minted_s = 1'700'000'000;
MediaSettings settings() {
    return {"/edu/media", "devkey", "secret"};
}

std::string token_for(const std::string& identity, const std::string& room,
                      std::int64_t now_s = minted_s) {
    return media_access_token(settings(), {identity, identity + " name", room, true, true}, now_s);
}

// A refused token reads as null JSON, so later lookups compare against null instead of failing
// outright.
json read(MediaStandIn& media, const std::string& token, std::int64_t now_s = minted_s + 1) {
    const auto room = media.read(token, now_s);
    return room ? *room : json();
}

TEST(MediaStandIn, AcceptsOnlyItsOwnTokensWhileTheyAreValid) {
    MediaStandIn media(settings());
    const auto good = token_for("acc-an", "ses-1");
    auto tampered = good;
    // Flips one bit just past the first dot, inside the JWT payload, so the claims change without
    // a new signature.
    tampered[tampered.find('.') + 2] ^= 1;
    const auto foreign = media_access_token({"", "devkey", "other secret"},
                                            {"acc-an", "An", "ses-1", true, true}, minted_s);
    // A well-signed token with a subject and a window but no room claim.
    const auto no_room = hs256_jwt({{"sub", "acc-an"}, {"nbf", minted_s}, {"exp", minted_s + 60}},
                                   settings().secret);
    struct Case {
        const char* what;
        std::string token;
        std::int64_t now_s;
        bool accepted;
    };
    // One second before the mint time and one second after media_token_life_s are each outside the
    // window.
    const Case cases[] = {
        {"valid", good, minted_s + 1, true},
        {"not yet valid", good, minted_s - 1, false},
        {"expired", good, minted_s + media_token_life_s + 1, false},
        {"claims changed", tampered, minted_s + 1, false},
        {"another secret", foreign, minted_s + 1, false},
        {"no room named", no_room, minted_s + 1, false},
        {"not a token", "a.b", minted_s + 1, false},
        {"empty", "", minted_s + 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(media.read(c.token, c.now_s).has_value(), c.accepted) << c.what;
    }
}

TEST(MediaStandIn, ShowsTheScriptedRoomToEachStudent) {
    MediaStandIn media(settings());
    media.put_participant("ses-1", {"acc-teacher", "Cô Lan", true, true, false, std::nullopt});
    media.put_participant("ses-1", {"acc-binh", "Bình", false, true, false, std::nullopt});
    // A participant in another session, which must not appear in ses-1.
    media.put_participant("ses-2", {"acc-other-class", "Khác", true, true, false, std::nullopt});
    // set_speaking fails only for an identity not in the room. Bíinh's flag is kept but reads
    // false while the mic is off.
    EXPECT_TRUE(media.set_speaking("ses-1", "acc-teacher", true));
    EXPECT_TRUE(media.set_speaking("ses-1", "acc-binh", true));  // muted: not heard
    EXPECT_FALSE(media.set_speaking("ses-1", "acc-nobody", true));
    // The quality of the viewer's own identity becomes the room's quality field. A participant
    // without a set quality shows null.
    media.set_quality("ses-1", "acc-teacher", "poor");
    media.set_quality("ses-1", "acc-an", "good");

    // An sees the others in the order they were added.
    const auto room = read(media, token_for("acc-an", "ses-1"));
    EXPECT_EQ(room["state"], "connected");
    EXPECT_EQ(room["quality"], "good");
    EXPECT_EQ(room["participants"], json::array({{{"identity", "acc-teacher"},
                                                  {"name", "Cô Lan"},
                                                  {"micOn", true},
                                                  {"camOn", true},
                                                  {"speaking", true},
                                                  {"quality", "poor"}},
                                                 {{"identity", "acc-binh"},
                                                  {"name", "Bình"},
                                                  {"micOn", false},
                                                  {"camOn", true},
                                                  {"speaking", false},
                                                  {"quality", nullptr}}}));
    // A student never sees themselves among the others.
    EXPECT_EQ(read(media, token_for("acc-binh", "ses-1"))["participants"].size(), 1U);

    // Removing succeeds once, and a second removal finds no one.
    EXPECT_TRUE(media.remove_participant("ses-1", "acc-binh"));
    EXPECT_FALSE(media.remove_participant("ses-1", "acc-binh"));
    EXPECT_EQ(read(media, token_for("acc-an", "ses-1"))["participants"].size(), 1U);
}

// A departure reason is given once, to that identity only. After a loss, any token minted at or
// before the loss reads as reconnecting.
TEST(MediaStandIn, DeparturesAreToldOnceAndALossLastsUntilANewToken) {
    MediaStandIn media(settings());
    const auto token = token_for("acc-an", "ses-1");
    media.disconnect("ses-1", "acc-an", "duplicate", minted_s);
    EXPECT_EQ(read(media, token)["leave"], "duplicate");
    EXPECT_TRUE(read(media, token)["leave"].is_null());
    EXPECT_TRUE(read(media, token_for("acc-binh", "ses-1"))["leave"].is_null());

    media.disconnect("ses-1", "acc-an", "lost", minted_s + 5);
    EXPECT_EQ(read(media, token)["state"], "reconnecting");
    // A token minted in the same second as the loss does not count as a new token.
    EXPECT_EQ(read(media, token_for("acc-an", "ses-1", minted_s + 5), minted_s + 6)["state"],
              "reconnecting");
    // The rejoin's token is minted after the loss: that connection gets through.
    EXPECT_EQ(read(media, token_for("acc-an", "ses-1", minted_s + 70), minted_s + 71)["state"],
              "connected");
    // Once a later token has got through, the old token reads connected as well.
    EXPECT_EQ(read(media, token)["state"], "connected");
}

class MediaActions : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        add_media_actions(control_, *store_, clock_, media_);
    }
    MediaStandIn media_{settings()};
};

TEST_F(MediaActions, ScriptTheRoomAndCheckTheirBodies) {
    constexpr const char* open_class = "ses-toan-4a-open";
    const json teacher{{"sessionId", open_class}, {"identity", "acc-teacher"}};
    auto named = teacher;
    named["name"] = "Cô Lan";
    named["cam"] = false;
    EXPECT_EQ(control("media-participant", named)["cam"], false);
    auto speaking = teacher;
    speaking["speaking"] = true;
    EXPECT_EQ(control("media-speaking", speaking)["speaking"], true);
    const auto token = media_access_token(
        settings(), {"acc-an-nguyen", "An", open_class, true, true}, now() / 1000);
    const auto room = media_.read(token, now() / 1000);
    ASSERT_TRUE(room.has_value());
    EXPECT_EQ((*room)["participants"][0]["name"], "Cô Lan");
    EXPECT_EQ((*room)["participants"][0]["camOn"], false);
    EXPECT_EQ((*room)["participants"][0]["speaking"], true);

    struct Case {
        const char* action;
        json body;
        int status;
    };
    // Missing identity, a non-boolean mic, a missing speaking flag, an unknown quality word, an
    // unknown reason and a disconnect without an account give 400. An unknown session, or an
    // action on someone not in the room, gives 404.
    const Case cases[] = {
        {"media-participant", {{"sessionId", open_class}}, 400},
        {"media-participant", {{"sessionId", "nope"}, {"identity", "x"}}, 404},
        {"media-participant", {{"sessionId", open_class}, {"identity", "x"}, {"mic", 1}}, 400},
        {"media-participant",
         {{"sessionId", open_class}, {"identity", "x"}, {"present", false}},
         404},
        {"media-speaking", {{"sessionId", open_class}, {"identity", "acc-teacher"}}, 400},
        {"media-speaking", {{"sessionId", open_class}, {"identity", "x"}, {"speaking", true}}, 404},
        {"media-quality",
         {{"sessionId", open_class}, {"identity", "acc-teacher"}, {"quality", "great"}},
         400},
        {"media-disconnect",
         {{"sessionId", open_class}, {"accountId", "acc-an-nguyen"}, {"reason", "bored"}},
         400},
        {"media-disconnect", {{"sessionId", open_class}, {"reason", "removed"}}, 400},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(control(c.action, c.body)["status"], c.status) << c.action << c.body.dump();
    }

    // A removal leaves "removed" as the leave reason for that account's token.
    control("media-disconnect",
            {{"sessionId", open_class}, {"accountId", "acc-an-nguyen"}, {"reason", "removed"}});
    EXPECT_EQ((*media_.read(token, now() / 1000))["leave"], "removed");
    // present set to false takes the teacher out, which leaves An's room empty.
    auto gone = teacher;
    gone["present"] = false;
    EXPECT_EQ(control("media-participant", gone)["present"], false);
    EXPECT_TRUE((*media_.read(token, now() / 1000))["participants"].empty());
}

}  // namespace
}  // namespace veltra::server
