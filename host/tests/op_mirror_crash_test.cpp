// The operation mirror under real crashes: a writer process is killed with SIGKILL at random
// moments while it rewrites one operation, and what is left on disk is read back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "op_mirror.hpp"
#include "posix_stable_storage.hpp"

namespace veltra::host {
namespace {

namespace fs = std::filesystem;

// The bytes of the write made at `at`: a size and a content that both follow from it, so a
// record read back tells whether it is whole.
RawBytes operation_at(std::uint64_t at) {
    RawBytes bytes(1 + (at * 7919) % OpMirror::max_op_bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(at + i);
    return bytes;
}

std::uint64_t little_endian(const RawBytes& bytes, std::size_t from, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value |= std::uint64_t{bytes[from + i]} << (8 * i);
    return value;
}

[[noreturn]] void write_forever(const fs::path& root, std::uint64_t first) {
    PosixStableStorage storage;
    OpMirror mirror(root, storage);
    for (std::uint64_t at = first;; ++at) {
        if (mirror.put("board", "op", at, operation_at(at))) _exit(2);
    }
}

TEST(OpMirrorCrash, AWriterKilledAtAnyMomentLeavesOnlyWholeRecords) {
    const auto seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause_us(0, 20000);
    const fs::path root = fs::temp_directory_path() / ("veltra-crash-" + std::to_string(seed));
    std::uint64_t last_seen = 0;

    for (std::uint64_t round = 1; round <= 40; ++round) {
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) write_forever(root / "board-queue", round * 1'000'000);
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
        ASSERT_EQ(kill(writer, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

        PosixStableStorage storage;
        const OpMirror mirror(root / "board-queue", storage);
        const auto blocks = std::get<RawBytes>(mirror.load("board"));
        if (blocks.empty()) {
            // Killed before its first rename: only the very first round may find nothing.
            EXPECT_EQ(last_seen, 0U) << "round " << round;
            continue;
        }
        ASSERT_GE(blocks.size(), 12U) << "round " << round;
        const auto size = little_endian(blocks, 0, 4);
        const auto at = little_endian(blocks, 4, 8);
        ASSERT_EQ(blocks.size(), 12 + size) << "one record only, round " << round;
        const auto expected = operation_at(at);
        ASSERT_EQ(RawBytes(blocks.begin() + 12, blocks.end()), expected)
            << "round " << round << ", at " << at;
        // Old or new: never older than what an earlier round left.
        EXPECT_GE(at, last_seen) << "round " << round;
        last_seen = at;
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace veltra::host
