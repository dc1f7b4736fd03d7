/*
 * Tests that Notices numbers published notices per session id, and that the numbering carries on
 * after the database is reopened. NoticeVersions works on a SQLite file in the test directory and
 * deletes it, along with its -wal and -shm companions, before and after each test.
 * send_after_start stands for one server start. It opens and migrates that file, builds a Store
 * and a Notices over it, publishes the given notices into a RecordedNotices sink, and returns the
 * JSON envelopes that were sent.
 */
#include "realtime/notices.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "api_fixture.hpp"
#include "storage/migrations.hpp"
#include "test_dir.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

class NoticeVersions : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = testing::test_path("veltra-notice-versions").string() + ".sqlite3";
        // Calling TearDown here removes files left by an earlier run, so old versions do not carry
        // over into this test.
        TearDown();
    }
    void TearDown() override {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(path_.string() + suffix);
        }
    }
    // A server start: the database opened again, a new Notices over it.
    std::vector<json> send_after_start(const std::vector<Notice>& notices) {
        // std::get throws if open did not return a Database. The connection is moved into the
        // Store, so each call opens its own connection.
        auto db = std::get<Database>(Database::open(path_.string()));
        EXPECT_EQ(migrate(db), std::nullopt);
        Store store(std::move(db));
        testing::RecordedNotices sink;
        Notices numbered(store, sink);
        numbered.publish(notices);
        std::vector<json> sent;
        for (const auto& delivery : sink.sent) sent.push_back(delivery.notice);
        return sent;
    }
    std::filesystem::path path_;
};

// Versions count separately for each session id. For a: 1 and 2, then 3 after the reopen. For b:
// 1, then 2.
TEST_F(NoticeVersions, IncreasePerClassAndContinueAfterARestart) {
    const auto first =
        send_after_start({{"a", "session.changed", {{"parts", json::array({"session"})}}},
                          {"a", "hands.changed"},
                          {"b", "x"}});
    ASSERT_EQ(first.size(), 3U);
    EXPECT_EQ(first[0], (json{{"type", "session.changed"},
                              {"session_id", "a"},
                              {"version", 1},
                              {"parts", json::array({"session"})}}));
    EXPECT_EQ(first[1]["version"], 2);
    EXPECT_EQ(first[2]["version"], 1);

    const auto after = send_after_start({{"a", "session.changed"}, {"b", "x"}});
    EXPECT_EQ(after[0]["version"], 3);
    EXPECT_EQ(after[1]["version"], 2);
}

// The envelope's type, session_id and version replace fields of the same name in the body. Other
// fields, such as entry_id, pass through unchanged.
TEST_F(NoticeVersions, TheEnvelopeWinsOverFieldsOfTheSameName) {
    const auto sent =
        send_after_start({{"a", "admitted", {{"type", "x"}, {"version", 99}, {"entry_id", "e"}}}});
    EXPECT_EQ(sent[0],
              (json{{"type", "admitted"}, {"session_id", "a"}, {"version", 1}, {"entry_id", "e"}}));
}

}  // namespace
}  // namespace veltra::server
