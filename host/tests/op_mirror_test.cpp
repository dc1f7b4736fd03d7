/*
 * Tests the operation mirror, which keeps one file per board operation under a board-queue folder.
 * The mirror is driven through its command-table commands and through direct put, load and boards
 * calls. A RecordingStorage takes the place of the device flush: it logs each file and folder
 * flush with a snapshot of the folder, so tests can check the order of write, flush, rename and
 * folder flush. Each test gets its own randomly named root under the temp folder, and TearDown
 * removes it. Loaded queues are read as blocks made of a 4-byte little-endian size, an 8-byte
 * little-endian time and the operation bytes.
 */
#include "op_mirror.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <thread>

namespace veltra::host {
namespace {

namespace fs = std::filesystem;

// What the files of a folder hold, by name; sub-folders are listed with an empty content.
using FolderState = std::map<std::string, std::string>;

// Reads only the entries directly inside folder, without going into sub-folders, and reads each
// file whole in binary mode so the bytes compare exactly.
FolderState state_of(const fs::path& folder) {
    FolderState state;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        state[entry.path().filename().string()] =
            entry.is_directory() ? "" : std::string(std::istreambuf_iterator<char>(in), {});
    }
    return state;
}

// Stands in for the device flush, which cannot be observed from a test: records each flush with
// what the files looked like at that moment, and can fail on demand. The files are real.
class RecordingStorage final : public StableStorage {
  public:
    // One flush, named like "file o1.tmp" or "folder b1", with the snapshot taken at that moment;
    // the defaulted equality lets a whole sequence of steps be compared in one expectation.
    struct Step {
        std::string what;
        FolderState folder;
        bool operator==(const Step&) const = default;
    };
    std::vector<Step> steps;
    // When set, sync_file still records its step before it returns the error, so a failing flush
    // stays visible in steps.
    bool fail_file_sync = false;

    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& step : steps) out.push_back(step.what);
        return out;
    }
    std::optional<OsError> sync_file(const fs::path& file) override {
        // The snapshot is of the file's parent folder, so the pending .tmp file shows up next to
        // the .op file it is about to replace.
        steps.push_back({"file " + file.filename().string(), state_of(file.parent_path())});
        if (fail_file_sync) return OsError{"đĩa lỗi"};
        return std::nullopt;
    }
    std::optional<OsError> sync_folder(const fs::path& folder) override {
        // Only a board folder's files matter; the parents above it are named, not listed.
        const bool board = folder.parent_path().filename() == "board-queue";
        steps.push_back(
            {"folder " + folder.filename().string(), board ? state_of(folder) : FolderState{}});
        return std::nullopt;
    }
};

// The content of an operation file: the time, 8 bytes little-endian, then the operation.
std::string op_file(std::uint64_t at, const std::string& bytes) {
    std::string content;
    // Lowest byte first, so at = 1 becomes 01 followed by seven zero bytes, which matches the time
    // field that load returns.
    for (int i = 0; i < 8; ++i) content.push_back(static_cast<char>(at >> (8 * i)));
    return content + bytes;
}

// A body of size bytes that all hold fill; tests give each writer a different fill so they can
// tell later which copy survived.
RawBytes bytes_of(std::size_t size, std::uint8_t fill = 7) {
    return RawBytes(size, fill);
}

class OpMirrorTest : public ::testing::Test {
  protected:
    // The fixture never creates root_ itself: the mirror creates it on the first accepted put, so
    // the refusal test can check that it does not exist.
    void TearDown() override { fs::remove_all(root_); }

    // Builds a fresh command table bound to mirror_ for every call; std::get throws if the name
    // does not resolve to a command, which fails the test.
    CommandResult call(const std::string& command, nlohmann::json args) {
        CommandTable table;
        add_op_mirror_commands(table, mirror_);
        const auto* resolved = std::get<const Command*>(table.resolve(command));
        return CommandTable::run(*resolved, CommandRequest(command, std::move(args)));
    }
    // Sends the body as raw octet-stream bytes; the content-type header is always overwritten, so
    // cases only give x-board, x-op and x-at.
    CommandResult put(RawBytes body, const std::map<std::string, std::string>& headers) {
        CommandTable table;
        add_op_mirror_commands(table, mirror_);
        const auto* resolved = std::get<const Command*>(table.resolve("queue_put"));
        auto request_headers = headers;
        request_headers["content-type"] = "application/octet-stream";
        auto request = CommandRequest::parse("queue_put", std::move(body), request_headers);
        // If parse refused the request, std::get throws here, so refusal cases must be ones that
        // the command rejects, not the parser.
        return CommandTable::run(*resolved, std::get<CommandRequest>(request));
    }

    // A random number in the folder name keeps separate test runs from sharing a root.
    fs::path root_ =
        fs::temp_directory_path() / ("veltra-op-mirror-" + std::to_string(std::random_device()()));
    RecordingStorage storage_;
    // storage_ is declared before mirror_, so it is already constructed when mirror_ is handed it.
    OpMirror mirror_{root_ / "board-queue", storage_};
};

// The JSON answer, or the error text as a string so a failure shows it.
nlohmann::json answer_of(const CommandResult& result) {
    if (const auto* error = std::get_if<CommandError>(&result)) return "error: " + error->message;
    return std::get<nlohmann::json>(result);
}

// Gives an empty string on success, so ASSERT_EQ(..., "") prints the error text when a put fails.
std::string error_of(const CommandResult& result) {
    const auto* error = std::get_if<CommandError>(&result);
    return error != nullptr ? error->message : "";
}

struct PutCase {
    const char* name;
    std::map<std::string, std::string> headers;
    std::size_t body_size;
    const char* error;
};

// Every refusal must carry its exact message and leave no folder behind, which shows that ids and
// body size are checked before anything is created.
TEST_F(OpMirrorTest, PutRefusalsNameTheProblemAndWriteNothing) {
    // Sixty-five characters, used to check that an over-long id is refused.
    const std::string long_id(65, 'a');
    const std::vector<PutCase> cases{
        {"no board", {{"x-op", "o1"}}, 3, "thiếu mã bảng"},
        {"board with a control character",
         {{"x-board", "b\x01"}, {"x-op", "o1"}},
         3,
         "thiếu mã bảng"},
        {"no op", {{"x-board", "b1"}}, 3, "thiếu mã op"},
        {"empty board", {{"x-board", ""}, {"x-op", "o1"}}, 3, "mã không hợp lệ"},
        {"empty op", {{"x-board", "b1"}, {"x-op", ""}}, 3, "mã không hợp lệ"},
        {"board with a slash", {{"x-board", "a/b"}, {"x-op", "o1"}}, 3, "mã không hợp lệ"},
        {"board with a dot", {{"x-board", ".."}, {"x-op", "o1"}}, 3, "mã không hợp lệ"},
        {"65-character board", {{"x-board", long_id}, {"x-op", "o1"}}, 3, "mã không hợp lệ"},
        {"op climbing out", {{"x-board", "b1"}, {"x-op", "../o1"}}, 3, "mã không hợp lệ"},
        {"empty body", {{"x-board", "b1"}, {"x-op", "o1"}}, 0, "op rỗng hoặc quá cỡ"},
        {"oversized body", {{"x-board", "b1"}, {"x-op", "o1"}}, 65537, "op rỗng hoặc quá cỡ"},
    };
    // Bodies of 0 and 65537 bytes are refused; the load test shows that 65536 bytes is accepted.
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(put(bytes_of(c.body_size), c.headers)), c.error) << c.name;
    }
    // No case may create even the root folder.
    EXPECT_FALSE(fs::exists(root_));
}

TEST_F(OpMirrorTest, LoadGivesOneBlockPerOperationWithItsTime) {
    // A board that was never written loads as empty bytes, not as an error.
    EXPECT_EQ(std::get<RawBytes>(call("queue_load", {{"board", "b1"}})), RawBytes{});
    ASSERT_EQ(
        error_of(put(bytes_of(65536, 1), {{"x-board", "b1"}, {"x-op", "big"}, {"x-at", "+258"}})),
        "");
    // An x-at of "12abc" is still accepted, but its time reads as 0, as the HeaderParsing cases
    // also show.
    ASSERT_EQ(
        error_of(put(bytes_of(3, 2), {{"x-board", "b1"}, {"x-op", "small"}, {"x-at", "12abc"}})),
        "");

    const auto blocks = std::get<RawBytes>(call("queue_load", {{"board", "b1"}}));
    // Each block is 12 header bytes plus its body: (12 + 65536) + (12 + 3) = 65563.
    ASSERT_EQ(blocks.size(), (12 + 65536) + (12 + 3));
    // Keyed by size, so the test does not depend on the order in which load returns the blocks.
    std::map<std::uint32_t, std::uint64_t> at_by_size;
    for (std::size_t i = 0; i < blocks.size();) {
        std::uint32_t size = 0;
        std::uint64_t at = 0;
        // Little-endian decode: the loop starts from the highest byte and shifts it up, so the
        // bytes 03 00 00 00 give a size of 3.
        for (int b = 3; b >= 0; --b) size = (size << 8) | blocks[i + static_cast<std::size_t>(b)];
        for (int b = 7; b >= 0; --b) at = (at << 8) | blocks[i + 4 + static_cast<std::size_t>(b)];
        at_by_size[size] = at;
        i += 12 + size;
    }
    // "+258" is read as 258 and "12abc" as 0.
    EXPECT_EQ(at_by_size, (std::map<std::uint32_t, std::uint64_t>{{65536, 258}, {3, 0}}));
}

TEST_F(OpMirrorTest, EachNewFolderIsFlushedInItsParentBeforeTheFirstWrite) {
    ASSERT_EQ(mirror_.put("b1", "o1", 1, bytes_of(4)), std::nullopt);
    const std::string parent = root_.parent_path().filename().string();
    // Each folder that put creates is flushed through its parent. Creating root_ flushes the temp
    // folder, board-queue flushes root_, and b1 flushes board-queue. Only then come the file flush
    // of o1.tmp and the flush of b1 that makes the rename durable.
    EXPECT_EQ(storage_.names(),
              (std::vector<std::string>{"folder " + parent, "folder " + root_.filename().string(),
                                        "folder board-queue", "file o1.tmp", "folder b1"}));
}

TEST_F(OpMirrorTest, AWriteIsCompleteOnDiskBeforeItsRenameAndRenamedBeforeTheFolderFlush) {
    ASSERT_EQ(mirror_.put("b1", "o1", 1, RawBytes{'o', 'l', 'd'}), std::nullopt);
    // Drops the steps of the first put, so only the overwrite is compared.
    storage_.steps.clear();
    ASSERT_EQ(mirror_.put("b1", "o1", 2, RawBytes{'n', 'e', 'w', '!'}), std::nullopt);
    using Step = RecordingStorage::Step;
    // At the file flush, o1.op still holds time 1 and "old" while o1.tmp holds the new copy. By
    // the folder flush, only o1.op remains and it holds time 2 and "new!". So the data is flushed
    // before the rename, and the rename happens before the folder flush.
    EXPECT_EQ(storage_.steps,
              (std::vector<Step>{
                  {"file o1.tmp", {{"o1.op", op_file(1, "old")}, {"o1.tmp", op_file(2, "new!")}}},
                  {"folder b1", {{"o1.op", op_file(2, "new!")}}},
              }));
}

TEST_F(OpMirrorTest, FoldersAndFilesAreTheUsersAlone) {
    ASSERT_EQ(mirror_.put("b1", "o1", 1, bytes_of(4)), std::nullopt);
    const auto mode = [](const fs::path& path) {
        // Masking with perms::all keeps only the nine read, write and execute bits.
        return fs::status(path).permissions() & fs::perms::all;
    };
    for (const auto& folder : {root_, root_ / "board-queue", root_ / "board-queue" / "b1"}) {
        // Every folder on the path must be 0700, and the operation file must be 0600.
        EXPECT_EQ(mode(folder), fs::perms::owner_all) << folder;
    }
    EXPECT_EQ(mode(root_ / "board-queue" / "b1" / "o1.op"),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(OpMirrorTest, AFailedWriteSaysWhatTheSystemReported) {
    // A folder where the temporary file should go makes creating it fail.
    fs::create_directories(root_ / "board-queue" / "b1" / "o1.tmp");
    const auto error = mirror_.put("b1", "o1", 1, bytes_of(4));
    ASSERT_TRUE(error.has_value());
    // The error must name the temporary file and carry the system's own message.
    EXPECT_NE(error->find("o1.tmp: Is a directory"), std::string::npos) << *error;
}

TEST_F(OpMirrorTest, AFailedFlushKeepsTheEarlierCopy) {
    ASSERT_EQ(mirror_.put("b1", "o1", 1, bytes_of(4, 1)), std::nullopt);
    storage_.fail_file_sync = true;
    // The failing put returns exactly the text that the storage reported.
    EXPECT_EQ(mirror_.put("b1", "o1", 2, bytes_of(9, 2)), "đĩa lỗi");
    const auto blocks = std::get<RawBytes>(mirror_.load("b1"));
    // 12 + 4 bytes, with every byte set to 1: the first copy is still in place, because the second
    // copy was never renamed over it.
    EXPECT_EQ(blocks.size(), 12U + 4U);
    EXPECT_EQ(blocks.back(), 1);
}

// A board is listed only if its folder name is a valid id and it holds at least one .op file. A
// folder with only a .tmp file is left out, and so is one whose name contains a dot.
TEST_F(OpMirrorTest, BoardsListsOnlyFoldersWithOperations) {
    ASSERT_EQ(mirror_.put("with-op", "o1", 1, bytes_of(4)), std::nullopt);
    ASSERT_EQ(mirror_.put("short-op", "o1", 1, bytes_of(4)), std::nullopt);
    fs::create_directories(root_ / "board-queue" / "tmp-only");
    std::ofstream(root_ / "board-queue" / "tmp-only" / "o1.tmp") << "partial";
    fs::create_directories(root_ / "board-queue" / "not.an-id");
    std::ofstream(root_ / "board-queue" / "not.an-id" / "o1.op") << "123456789";
    // A file too short to hold its time is skipped by loading but still counts as work to
    // clear.
    std::ofstream(root_ / "board-queue" / "short-op" / "o1.op", std::ios::trunc) << "1234";

    auto boards = mirror_.boards();
    std::sort(boards.begin(), boards.end());
    EXPECT_EQ(boards, (std::vector<std::string>{"short-op", "with-op"}));
    // The 4-byte .op file is too short to hold the 8-byte time, so load skips it, but boards still
    // lists short-op.
    EXPECT_EQ(std::get<RawBytes>(mirror_.load("short-op")), RawBytes{});
}

TEST_F(OpMirrorTest, BoardsSkipEntriesItCannotReadAndListTheRest) {
    ASSERT_EQ(mirror_.put("b1", "o1", 1, bytes_of(4)), std::nullopt);
    // Links to nothing, enough of them that the listing meets one before the board.
    for (int i = 0; i < 20; ++i) {
        // The target root_ / "gone" is never created, so every link points at nothing.
        fs::create_symlink(root_ / "gone",
                           root_ / "board-queue" / ("dangling-" + std::to_string(i)));
    }
    // The unreadable entries are skipped and do not stop the listing.
    EXPECT_EQ(mirror_.boards(), std::vector<std::string>{"b1"});
}

TEST_F(OpMirrorTest, PutTakesAJsonArrayOfByteValuesAsItsBody) {
    const auto put_json = [&](const std::string& text) {
        CommandTable table;
        add_op_mirror_commands(table, mirror_);
        const auto* resolved = std::get<const Command*>(table.resolve("queue_put"));
        // The body is JSON text with a JSON content type, so parse itself turns it into bytes.
        auto request = CommandRequest::parse("queue_put", RawBytes(text.begin(), text.end()),
                                             {{"content-type", "application/json"},
                                              {"x-board", "b1"},
                                              {"x-op", "o1"},
                                              {"x-at", "5"}});
        // A parse refusal is turned into the result, so error_of can read its message like any
        // command error.
        if (auto* refused = std::get_if<CommandError>(&request)) return CommandResult(*refused);
        return CommandTable::run(*resolved, std::get<CommandRequest>(request));
    };
    EXPECT_EQ(answer_of(put_json("[1, 2, 255]")), nullptr);
    // Size 3, then time 5 as eight little-endian bytes, then the bytes 1, 2 and 255.
    EXPECT_EQ(std::get<RawBytes>(mirror_.load("b1")),
              (RawBytes{3, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 2, 255}));
    for (const auto* bad : {"[256]", "[-1]", "[1.5]", "[\"a\"]"}) {
        // Values above 255, negative values, fractions and strings all get the same message,
        // prefixed with the command name.
        EXPECT_EQ(error_of(put_json(bad)), "lệnh queue_put: mảng byte chỉ gồm số từ 0 đến 255")
            << bad;
    }
}

TEST_F(OpMirrorTest, RemovingAndClearingWhatIsGoneSucceeds) {
    ASSERT_EQ(mirror_.put("b1", "o1", 1, bytes_of(4)), std::nullopt);
    // Removing an operation that is already gone succeeds too, so a second remove also answers
    // null.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(answer_of(call("queue_remove", {{"board", "b1"}, {"op", "o1"}})), nullptr);
    }
    EXPECT_EQ(std::get<RawBytes>(mirror_.load("b1")), RawBytes{});
    EXPECT_EQ(answer_of(call("queue_clear", {{"board", "b1"}})), nullptr);
    // Clearing a board that never existed succeeds, but an id that climbs out of the folder is
    // still refused.
    EXPECT_EQ(answer_of(call("queue_clear", {{"board", "never"}})), nullptr);
    EXPECT_EQ(error_of(call("queue_clear", {{"board", "../x"}})), "mã không hợp lệ");
    // After its only operation is removed and the board is cleared, b1 is no longer listed.
    EXPECT_EQ(answer_of(call("queue_boards", nlohmann::json::object())), nlohmann::json::array());
}

TEST_F(OpMirrorTest, OverlappingPutsOfOneOperationLeaveOneCompleteCopy) {
    std::vector<std::jthread> writers;
    std::vector<std::optional<std::string>> results(8);
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Writer i uses time i, size 1000 + i and fill byte i, so any surviving copy shows which
        // writer made it.
        writers.emplace_back([&, i] {
            results[i] =
                mirror_.put("b1", "same", i, bytes_of(1000 + i, static_cast<std::uint8_t>(i)));
        });
    }
    // Destroying the jthreads joins them, so every put has finished before the results are read.
    writers.clear();
    for (const auto& result : results) EXPECT_EQ(result, std::nullopt);
    const auto blocks = std::get<RawBytes>(mirror_.load("b1"));
    ASSERT_GE(blocks.size(), 12U);
    const std::size_t size = blocks.size() - 12;
    ASSERT_GE(size, 1000U);
    // For example, a body of 1003 bytes means writer 3, so the time's low byte at blocks[4] and
    // every body byte must be 3.
    const auto writer = static_cast<std::uint8_t>(size - 1000);
    EXPECT_EQ(blocks[4], writer);  // the time and the bytes come from the same put
    EXPECT_TRUE(std::all_of(blocks.begin() + 12, blocks.end(),
                            [writer](std::uint8_t b) { return b == writer; }));
}

// Missing, empty or "+"-only headers give 0. A single leading plus sign is allowed. A minus sign,
// an inner space or a value one above the largest 64-bit number also give 0, not an error.
TEST(OpMirrorAt, HeaderParsing) {
    const std::vector<std::pair<std::optional<std::string>, std::uint64_t>> cases{
        {std::nullopt, 0},
        {"", 0},
        {"+", 0},
        {"42", 42},
        {"+42", 42},
        {"-1", 0},
        {"4 2", 0},
        {"18446744073709551615", 18446744073709551615ULL},
        {"18446744073709551616", 0},
    };
    for (const auto& [header, expected] : cases) {
        EXPECT_EQ(parse_at_header(header), expected) << header.value_or("(absent)");
    }
}

}  // namespace
}  // namespace veltra::host
