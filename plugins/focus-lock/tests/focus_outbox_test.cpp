/*
 * Tests FocusOutbox, a queue of reports saved to a JSON file, on real files in a fresh temporary
 * folder, with a recording StableStorage in place of the device flush and a clock the test sets.
 * Push, list and ack are reached both directly and through a CommandTable filled by
 * add_outbox_commands, so argument validation and replies are checked as a caller of those
 * commands sees them. Every outbox is built by open() on the same file, so opening a second one
 * shows what the first one saved.
 */
#include "focus_outbox.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace veltra::focus_lock {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The same time appears as queuedAt in the files the tests write and compare.
constexpr std::uint64_t start_ms = 1'800'000'000'000;
constexpr std::uint64_t hour_ms = 60ULL * 60 * 1000;

// Stands in for the device flush, which a test cannot observe; records the flushes in order.
// The files themselves are real.
class RecordingStorage final : public host::StableStorage {
  public:
    std::vector<std::string> synced;

    std::optional<host::OsError> sync_file(const fs::path& file) override {
        synced.push_back("file " + file.filename().string());
        return std::nullopt;
    }
    std::optional<host::OsError> sync_folder(const fs::path& folder) override {
        synced.push_back("folder " + folder.filename().string());
        return std::nullopt;
    }
};

// Field order is session id, state, event, reason, occurredAt; the two nullopts leave event and
// reason out.
Report report(std::string state, std::optional<std::string> at = std::nullopt) {
    return {"ses-1", std::move(state), std::nullopt, std::nullopt, std::move(at)};
}

class FocusOutboxTest : public ::testing::Test {
  protected:
    void TearDown() override { fs::remove_all(root_); }

    std::unique_ptr<FocusOutbox> open() {
        // Each outbox built here shares the file, the storage and the clock of the fixture.
        return std::make_unique<FocusOutbox>(file_, storage_, [this] { return now_; });
    }
    void write_file(const std::string& text) {
        fs::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << text;
    }
    [[nodiscard]] std::string file_text() const {
        std::ifstream in(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    host::CommandResult call(FocusOutbox& outbox, const std::string& command, json args) {
        host::CommandTable table;
        add_outbox_commands(table, outbox);
        // std::get throws if the name does not resolve to a command, so a misspelt command fails
        // the test.
        const auto* resolved = std::get<const host::Command*>(table.resolve(command));
        return host::CommandTable::run(*resolved, host::CommandRequest(command, std::move(args)));
    }

    // A random number in the folder name keeps separate runs from sharing files.
    fs::path root_ =
        fs::temp_directory_path() / ("veltra-outbox-" + std::to_string(std::random_device()()));
    // The file sits two folders below root_, so a first save creates both folders; the flush test
    // depends on this.
    fs::path file_ = root_ / "vn.veltra.student" / FocusOutbox::file_name;
    RecordingStorage storage_;
    std::uint64_t now_ = start_ms;
};

std::vector<std::uint64_t> ids_of(const std::vector<OutboxItem>& items) {
    std::vector<std::uint64_t> ids;
    ids.reserve(items.size());
    for (const auto& item : items) ids.push_back(item.id);
    return ids;
}

struct PushCase {
    const char* name;
    json report;
    bool valid;
};

TEST_F(FocusOutboxTest, PushValidatesTheReportAndRefusesWithoutChangingAnything) {
    // 64 bytes is the longest a field may be, and 65 is refused.
    const std::string long_text(65, 'x');
    const std::string longest(64, 'x');
    // A valid report has a non-empty sessionId and a state or an event; reason alone is not
    // enough, null counts as absent, and an occurredAt, when present, must not be empty.
    const std::vector<PushCase> cases{
        {"state only", {{"sessionId", "s"}, {"state", "LOCKING"}}, true},
        {"event only", {{"sessionId", "s"}, {"event", "MULTI_MONITOR"}}, true},
        {"nulls stand for absent",
         {{"sessionId", "s"}, {"state", "LOCKED"}, {"event", nullptr}, {"reason", nullptr}},
         true},
        {"64-byte fields", {{"sessionId", longest}, {"event", longest}, {"reason", longest}}, true},
        {"reason only", {{"sessionId", "s"}, {"reason", "OS_ERROR"}}, false},
        {"empty session", {{"sessionId", ""}, {"state", "LOCKED"}}, false},
        {"no session", {{"state", "LOCKED"}}, false},
        {"65-byte event", {{"sessionId", "s"}, {"event", long_text}}, false},
        {"65-byte session", {{"sessionId", long_text}, {"state", "LOCKED"}}, false},
        {"empty occurredAt", {{"sessionId", "s"}, {"state", "LOCKED"}, {"occurredAt", ""}}, false},
        {"number state", {{"sessionId", "s"}, {"state", 3}}, false},
        {"not an object", json::array({"s", "LOCKED"}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from no folder lets a refused case show that no file was created.
        fs::remove_all(root_);
        auto outbox = open();
        const auto result = call(*outbox, "plugin:focus-lock|outbox_push", {{"report", c.report}});
        if (c.valid) {
            // The command answers the new item's id, 1 on an empty outbox.
            EXPECT_EQ(std::get<json>(result), 1);
            EXPECT_EQ(outbox->list().size(), 1U);
        } else {
            EXPECT_EQ(std::get<host::CommandError>(result).message, "báo cáo không hợp lệ");
            EXPECT_TRUE(outbox->list().empty());
            EXPECT_FALSE(fs::exists(file_));
        }
    }
}

TEST_F(FocusOutboxTest, EqualReportsAreQueuedOnce) {
    auto outbox = open();
    const auto stamped = report("LOST", "2026-12-14T08:00:00.000Z");
    const auto first = outbox->push(stamped);
    outbox->push(report("LOCKED"));
    // A report with occurredAt matches any queued equal report, even one with another report after
    // it.
    EXPECT_EQ(outbox->push(stamped), first) << "a stamped report is found anywhere";

    const auto unstamped = outbox->push(report("LOCKING"));
    EXPECT_EQ(outbox->push(report("LOCKING")), unstamped) << "an immediate repeat is the same";
    outbox->push(report("LOCKED"));
    // Without occurredAt only the last queued item is compared, so LOCKING after LOCKED gets a new
    // id.
    EXPECT_GT(outbox->push(report("LOCKING")), unstamped) << "after another report it is new";

    // Only all five fields together make two reports equal.
    auto other_session = stamped;
    other_session.session_id = "ses-2";
    EXPECT_NE(outbox->push(other_session), first);
    // Ids run stamped 1, LOCKED 2, LOCKING 3, LOCKED 4, LOCKING 5 and the other session 6; each
    // repeated push returned an existing id and added nothing.
    EXPECT_EQ(ids_of(outbox->list()), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(FocusOutboxTest, TheFiveHundredAndFirstPushDropsTheOldest) {
    auto outbox = open();
    // Each state differs, so no push is merged; the 501st leaves ids 2 to 501, and ids continue at
    // 502 rather than reusing the dropped one.
    for (int i = 0; i < 501; ++i) outbox->push(report("S" + std::to_string(i)));
    const auto items = outbox->list();
    ASSERT_EQ(items.size(), 500U);
    EXPECT_EQ(items.front().id, 2U);
    EXPECT_EQ(items.back().id, 501U);
    EXPECT_EQ(outbox->push(report("next")), 502U);
}

TEST_F(FocusOutboxTest, ItemsSurviveARestartInIdOrderAndIdsKeepGrowing) {
    // Stored out of order, and with a nextId behind the largest stored id.
    write_file(
        R"({"nextId":2,"items":[{"id":7,"queuedAt":1800000000000,"report":{"sessionId":"s","state":"LOST"}},)"
        R"({"id":3,"queuedAt":1800000000000,"report":{"sessionId":"s","event":"RETURNED"}}]})");
    auto outbox = open();
    EXPECT_EQ(ids_of(outbox->list()), (std::vector<std::uint64_t>{3, 7}));
    EXPECT_EQ(outbox->push(report("LOCKED")), 8U);

    auto reopened = open();
    EXPECT_EQ(ids_of(reopened->list()), (std::vector<std::uint64_t>{3, 7, 8}));
}

TEST_F(FocusOutboxTest, TheFileHasTheExactShapeAndKeyOrder) {
    auto outbox = open();
    // After two pushes the file holds nextId 2, the last id issued; absent fields are left out
    // rather than written as null, and keys keep a fixed order.
    outbox->push({"ses-1", "LOST", "SWITCHED_WINDOW", "OS_ERROR", "2026-12-14T08:00:00.000Z"});
    outbox->push({"ses-1", std::nullopt, "MULTI_MONITOR", std::nullopt, std::nullopt});
    EXPECT_EQ(
        file_text(),
        R"({"nextId":2,"items":[)"
        R"({"id":1,"queuedAt":1800000000000,"report":{"sessionId":"ses-1","state":"LOST",)"
        R"("event":"SWITCHED_WINDOW","reason":"OS_ERROR","occurredAt":"2026-12-14T08:00:00.000Z"}},)"
        R"({"id":2,"queuedAt":1800000000000,"report":{"sessionId":"ses-1","event":"MULTI_MONITOR"}}]})");
}

TEST_F(FocusOutboxTest, ASaveFlushesTheTemporaryFileBeforeTheRenameAndTheFolderAfter) {
    auto outbox = open();
    storage_.synced.clear();
    outbox->push(report("LOCKED"));
    // The first flush is of root_, the folder that holds vn.veltra.student and did not exist
    // before this first save.
    EXPECT_EQ(storage_.synced,
              (std::vector<std::string>{"folder " + root_.filename().string(),
                                        "file focus-outbox.json.tmp", "folder vn.veltra.student"}));
    // The temporary file no longer exists once the save is done.
    EXPECT_FALSE(fs::exists(file_.string() + ".tmp"));
}

struct StaleCase {
    const char* name;
    std::int64_t queued_offset_ms;  // queuedAt minus the time of the listing
    bool kept;
};

TEST_F(FocusOutboxTest, ListingDropsItemsSixHoursOldOrFromBeyondSixHoursAhead) {
    const auto six_hours = static_cast<std::int64_t>(FocusOutbox::stale_ms);
    // An item exactly stale_ms old is dropped, one 1 ms younger is kept, and one from 7 h ahead is
    // dropped while one from 6 h ahead is kept.
    const std::vector<StaleCase> cases{
        {"6 h 1 ms old", -six_hours - 1, false},
        {"exactly 6 h old", -six_hours, false},
        {"1 ms short of 6 h", -six_hours + 1, true},
        {"just queued", 0, true},
        {"6 h ahead", six_hours, true},
        {"7 h ahead", 7 * static_cast<std::int64_t>(hour_ms), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_);
        // The clock is moved before the push so queuedAt takes the offset, then set back to
        // start_ms for the listing.
        now_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(start_ms) + c.queued_offset_ms);
        auto outbox = open();
        outbox->push(report("LOCKED"));
        now_ = start_ms;
        EXPECT_EQ(outbox->list().size(), c.kept ? 1U : 0U);
        // A second outbox loads the saved file, so it sees the item only if the listing kept it.
        EXPECT_EQ(open()->list().size(), c.kept ? 1U : 0U) << "the removal was saved";
    }
}

struct BadFileCase {
    const char* name;
    const char* text;
};

TEST_F(FocusOutboxTest, AMalformedFileLoadsEmptyAndIsRewrittenValidAtTheNextSave) {
    const std::string valid =
        R"({"nextId":1,"items":[{"id":1,"queuedAt":1800000000000,"report":{"sessionId":"s","state":"LOST"}}]})";
    // Truncated text, trailing data, a repeated key at any level or a missing nextId or items each
    // make the whole file load empty.
    const std::vector<BadFileCase> cases{
        {"truncated", R"({"nextId":1,"items":[{"id":1,"queuedAt":18000)"},
        {"empty", ""},
        {"not JSON", "focus"},
        {"trailing data", R"({"nextId":1,"items":[]}{"nextId":1,"items":[]})"},
        {"duplicated top key", R"({"nextId":1,"nextId":9,"items":[]})"},
        {"duplicated report key",
         R"({"nextId":1,"items":[{"id":1,"queuedAt":1,"report":{"sessionId":"s","state":"A","state":"B"}}]})"},
        {"no nextId", R"({"items":[]})"},
        {"no items", R"({"nextId":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(c.text);
        auto outbox = open();
        EXPECT_TRUE(outbox->list().empty());
        // A push after an empty load starts ids at 1 and saves a file that parse_outbox accepts.
        EXPECT_EQ(outbox->push(report("LOCKED")), 1U);
        EXPECT_TRUE(parse_outbox(file_text()).has_value());
    }
    // The well-formed file differs only in being valid and loads its one item, so the cases above
    // fail on their fault alone.
    write_file(valid);
    EXPECT_EQ(open()->list().size(), 1U) << "the well-formed counterpart loads";
}

// An item that is not a report (a negative id, a report without state or event, a field too
// long) is left out alone: the teacher still gets every other report of the file.
TEST_F(FocusOutboxTest, AnItemThatIsNotAReportIsLeftOutAndTheOthersLoad) {
    // Builds one item with a fixed queuedAt and the given id and report text.
    const auto item = [](int id, const std::string& report) {
        return R"({"id":)" + std::to_string(id) + R"(,"queuedAt":1800000000000,"report":)" +
               report + "}";
    };
    const std::string good = R"({"sessionId":"s","state":"LOST"})";
    write_file(R"({"nextId":5,"items":[)" + item(1, good) + "," + item(-2, good) + "," +
               item(3, R"({"sessionId":"s"})") + "," +
               item(4, R"({"sessionId":"s","event":")" + std::string(65, 'x') + R"("})") + "," +
               item(5, good) + "]}");
    EXPECT_EQ(ids_of(open()->list()), (std::vector<std::uint64_t>{1, 5}));
}

TEST_F(FocusOutboxTest, AckRemovesTheItemAndAnUnknownIdLeavesTheFileAlone) {
    auto outbox = open();
    outbox->push(report("LOCKING"));
    outbox->push(report("LOCKED"));
    // An ack answers null and saves the removal, as a reopened outbox shows.
    EXPECT_EQ(std::get<json>(call(*outbox, "plugin:focus-lock|outbox_ack", {{"id", 1}})), nullptr);
    EXPECT_EQ(ids_of(open()->list()), (std::vector<std::uint64_t>{2}));

    storage_.synced.clear();
    const auto before = file_text();
    EXPECT_EQ(std::get<json>(call(*outbox, "plugin:focus-lock|outbox_ack", {{"id", 42}})), nullptr);
    // An unknown id leads to no flush and leaves the file's bytes as they were.
    EXPECT_TRUE(storage_.synced.empty());
    EXPECT_EQ(file_text(), before);
}

TEST_F(FocusOutboxTest, ListAnswersItemsWithTheFileShape) {
    auto outbox = open();
    // A null state is taken as absent, so the listed report carries only sessionId and event.
    call(*outbox, "plugin:focus-lock|outbox_push",
         {{"report", {{"sessionId", "ses-1"}, {"event", "RETURNED"}, {"state", nullptr}}}});
    EXPECT_EQ(std::get<json>(call(*outbox, "plugin:focus-lock|outbox_list", json::object())),
              json::parse(R"([{"id":1,"queuedAt":1800000000000,
                               "report":{"sessionId":"ses-1","event":"RETURNED"}}])"));
}

TEST(FocusOutboxMemory, WithoutAFileTheOutboxStillQueues) {
    RecordingStorage storage;
    // Without a path the outbox keeps its queue in memory only and never flushes.
    FocusOutbox outbox(std::nullopt, storage, [] { return start_ms; });
    EXPECT_EQ(outbox.push(report("LOCKED")), 1U);
    EXPECT_EQ(outbox.list().size(), 1U);
    EXPECT_TRUE(storage.synced.empty());
}

}  // namespace
}  // namespace veltra::focus_lock
