#include "download_progress.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace veltra::host::capnhat {
namespace {

struct Seen {
    std::vector<std::uint64_t> events;  // downloaded bytes at each event
    std::vector<std::string> lines;
};

Seen download(std::optional<std::uint64_t> total, std::uint64_t size, std::uint64_t chunk) {
    DownloadProgress progress(total);
    Seen seen;
    for (std::uint64_t sent = 0; sent < size; sent += chunk) {
        const auto report = progress.add(std::min(chunk, size - sent));
        if (report.emit) seen.events.push_back(progress.downloaded());
        if (report.log_detail) seen.lines.push_back(*report.log_detail);
    }
    return seen;
}

TEST(DownloadProgress, WithALengthReportsEachPercentAndLogsEveryQuarter) {
    const auto seen = download(1'000'000, 1'000'000, 1000);
    ASSERT_EQ(seen.events.size(), 101u);  // the first chunk (0 %) and 1 % … 100 %
    EXPECT_EQ(seen.events.front(), 1000u);
    for (std::size_t percent = 1; percent <= 100; ++percent) {
        EXPECT_EQ(seen.events[percent], percent * 10'000) << percent;
    }
    EXPECT_EQ(seen.lines,
              (std::vector<std::string>{"25% (250000/1000000)", "50% (500000/1000000)",
                                        "75% (750000/1000000)", "100% (1000000/1000000)"}));
}

TEST(DownloadProgress, WithoutALengthReportsEvery256KibAndLogsNothing) {
    const auto seen = download(std::nullopt, 1'000'000, 1000);
    // the first chunk, then the first chunk past each whole step of 262 144 bytes
    EXPECT_EQ(seen.events, (std::vector<std::uint64_t>{1000, 263'000, 525'000, 787'000}));
    EXPECT_TRUE(seen.lines.empty());
    // A declared length of zero counts as none.
    EXPECT_TRUE(download(0, 1'000'000, 1000).lines.empty());
}

TEST(DownloadProgress, LargeChunksStillLogEachQuarterOnceAndOneHundredOnce) {
    // 0 → 60 %: one line (60 %), then the next at 75 % or more, then 100 %.
    DownloadProgress progress(1000);
    EXPECT_EQ(progress.add(600).log_detail, "60% (600/1000)");
    EXPECT_FALSE(progress.add(100).log_detail);  // 70 %
    EXPECT_EQ(progress.add(50).log_detail, "75% (750/1000)");
    EXPECT_EQ(progress.add(250).log_detail, "100% (1000/1000)");
    // A server sending more than it declared stays at 100 % and logs nothing more.
    const auto more = progress.add(10);
    EXPECT_FALSE(more.emit);
    EXPECT_FALSE(more.log_detail);
}

}  // namespace
}  // namespace veltra::host::capnhat
