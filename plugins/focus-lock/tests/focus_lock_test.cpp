/*
 * Tests FocusLock's watcher and lock lifecycle against a scripted window whose sample, minimised
 * flag and monitor count the test sets before each pass, with a clock the test moves itself. The
 * fixture's passes helper stores a sample, runs one watch_pass and then advances the clock by
 * pass_ms, so an event's "at" maps back to a pass number. Published events are collected as JSON.
 * The watcher starter only counts starts and returns an empty thread without calling its function,
 * so passes run only when a test calls them. Window calls are recorded as strings to check their
 * order and count.
 */
#include "focus_lock.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace veltra::focus_lock {
namespace {

using nlohmann::json;

// Stands in for the window system: the watcher's decisions are tested pass by pass with samples
// and a clock chosen by the test. The real window is exercised by the end-to-end tests under Xvfb.
class ScriptedWindow final : public LockWindow {
  public:
    bool lockable = true;
    std::optional<std::string> locked_error;
    std::optional<std::string> capture_error;
    std::vector<std::string> calls;
    WindowSample current;
    bool is_minimised = false;
    int monitors = 1;

    bool can_lock() override { return lockable; }
    bool can_block_capture() override { return false; }
    // Each apply or capture call is recorded by name; setting locked_error or capture_error makes
    // that call fail with the given message.
    std::optional<std::string> apply_locked() override {
        calls.emplace_back("locked");
        return locked_error;
    }
    std::optional<std::string> apply_release() override {
        calls.emplace_back("release");
        return std::nullopt;
    }
    std::optional<std::string> exclude_from_capture(bool on) override {
        calls.emplace_back(on ? "capture on" : "capture off");
        return capture_error;
    }
    // These answer whatever the test last stored, read at the moment of the pass, so changing a
    // field between passes changes what the next pass sees.
    std::optional<int> monitor_count() override { return monitors; }
    std::optional<WindowSample> sample() override { return current; }
    std::optional<bool> minimised() override { return is_minimised; }
};

class FocusLockTest : public ::testing::Test {
  protected:
    // Runs passes 500 ms apart, one per sample, starting at the current time.
    void passes(const std::vector<WindowSample>& samples) {
        for (const auto& sample : samples) {
            window_.current = sample;
            // The pass runs before the clock moves, so the first sample is seen at the helper's
            // starting time; describe counts passes from that time.
            focus_.watch_pass();
            now_ += FocusLock::pass_ms;
        }
    }

    ScriptedWindow window_;
    std::vector<json> events_;
    // Starting far above zero lets a test move the clock 10 s back without wrapping the unsigned
    // value.
    std::uint64_t now_ = 1'800'000'000'000;
    int watchers_started_ = 0;
    // Arguments are the window, the event sink, the clock and the watcher starter, in that order.
    FocusLock focus_{window_, [this](const json& payload) { events_.push_back(payload); },
                     [this] { return now_; },
                     [this](const std::function<void()>&) {
                         ++watchers_started_;
                         return std::thread();
                     }};
};

// Each sample is the default with one field changed; the default is what the cases treat as the
// window being in front and visible.
constexpr WindowSample present{};
constexpr WindowSample switched{.foreground_ours = false};
constexpr WindowSample covered{.covered = true};
constexpr WindowSample pointer_away{.pointer_on_window_monitor = false};

struct WatchCase {
    const char* name;
    std::vector<WindowSample> samples;
    bool minimised;
    // "lost <cause> @<pass>" and "returned @<pass>", pass numbers from 1.
    std::vector<std::string> expected;
};

std::string describe(const json& event, std::uint64_t first_pass_ms) {
    // With pass_ms of 500, an event at first + 1000 ms gives 1000 / 500 + 1 = 3, the third pass.
    const auto pass = (event["at"].get<std::uint64_t>() - first_pass_ms) / FocusLock::pass_ms + 1;
    std::string text = event["type"].get<std::string>();
    if (event.contains("cause")) text += " " + event["cause"].get<std::string>();
    return text + " @" + std::to_string(pass);
}

TEST_F(FocusLockTest, TheWatcherReportsLeavingAndComingBackAtTheRightPass) {
    // Two switched or covered passes span only 500 ms and report nothing, while a third at 1000 ms
    // reports the loss; a pointer on another monitor waits one pass longer, and a minimised window
    // reports LEFT_APP with no return.
    const std::vector<WatchCase> cases{
        {"switch for 2 s, then back",
         {switched, switched, switched, switched, present, present},
         false,
         {"lost SWITCHED_WINDOW @3", "returned @5"}},
        {"away and back within 700 ms", {switched, switched, present, present}, false, {}},
        {"covered for 2 s",
         {covered, covered, covered, covered, present},
         false,
         {"lost SWITCHED_WINDOW @3", "returned @5"}},
        {"covered for less than 1 s", {covered, covered, present, present}, false, {}},
        {"pointer on another monitor waits for the fourth pass",
         {pointer_away, pointer_away, pointer_away, pointer_away, present},
         false,
         {"lost SWITCHED_WINDOW @4", "returned @5"}},
        {"minimised", {switched, switched, switched}, true, {"lost LEFT_APP @3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events_.clear();
        // Each case locks afresh, so the events come from this case's samples only.
        ASSERT_EQ(focus_.lock(), std::nullopt);
        window_.is_minimised = c.minimised;
        const auto first = now_;
        passes(c.samples);
        std::vector<std::string> seen;
        seen.reserve(events_.size());
        for (const auto& event : events_) seen.push_back(describe(event, first));
        EXPECT_EQ(seen, c.expected);
        // Unlocking and then running one present pass leaves the window in front before the next
        // case locks.
        focus_.unlock();
        passes({present});
    }
}

TEST_F(FocusLockTest, AClockThatWentBackwardsCountsAsNoTimeElapsed) {
    focus_.lock();
    const auto start = now_;
    passes({switched});  // the timer starts
    // The two passes below run 10 s before the timer started and must neither report nor restart
    // it.
    now_ = start - 10'000;
    passes({switched, switched});
    EXPECT_TRUE(events_.empty());
    now_ = start + away_ms;  // measured from the timer's start, not from the jump
    passes({switched});
    ASSERT_EQ(events_.size(), 1U);
    EXPECT_EQ(events_[0]["type"], "lost");
}

// The count 2 is reported on the first pass and not again on the second; after a drop to 1, three
// monitors report again.
TEST_F(FocusLockTest, ScreensAreReportedOncePerLockWhileTwoOrMoreStay) {
    focus_.lock();
    window_.monitors = 2;
    passes({present, present});
    window_.monitors = 1;
    passes({present});
    window_.monitors = 3;
    passes({present, present});
    ASSERT_EQ(events_.size(), 2U);
    EXPECT_EQ(events_[0]["type"], "screens");
    EXPECT_EQ(events_[0]["count"], 2);
    EXPECT_EQ(events_[1]["count"], 3);

    focus_.lock();  // locking again keeps what this lock already reported
    passes({present});
    // No event although three monitors remain, because this lock has already reported them.
    EXPECT_EQ(events_.size(), 2U);
}

TEST_F(FocusLockTest, AnUnlockedWindowReportsNothing) {
    window_.monitors = 2;
    // With no lock yet, four switched passes and two monitors report nothing.
    passes({switched, switched, switched, switched});
    window_.monitors = 1;
    focus_.lock();
    passes({switched, switched});
    focus_.unlock();  // the third pass would have reported the loss
    passes({switched, switched});
    EXPECT_TRUE(events_.empty());
}

TEST_F(FocusLockTest, ReturningReappliesTheLockedConfiguration) {
    focus_.lock();
    passes({switched, switched, switched});
    window_.calls.clear();
    // The first present pass after a loss calls apply_locked once and then reports the return.
    passes({present});
    EXPECT_EQ(window_.calls, std::vector<std::string>{"locked"});
    EXPECT_EQ(events_.back()["type"], "returned");
}

TEST_F(FocusLockTest, AFailedLockIsUndoneCompletely) {
    window_.locked_error = "no full screen";
    EXPECT_EQ(focus_.lock(), "no full screen");
    // A failed apply_locked is followed by apply_release, and the watcher is never started.
    EXPECT_EQ(window_.calls, (std::vector<std::string>{"locked", "release"}));
    EXPECT_FALSE(focus_.locked());
    EXPECT_EQ(watchers_started_, 0);
}

TEST_F(FocusLockTest, LockingTwiceKeepsOneWatcherAndUnlockingTwiceIsHarmless) {
    focus_.lock();
    focus_.lock();
    // The second lock starts no second watcher.
    EXPECT_EQ(watchers_started_, 1);
    window_.calls.clear();
    EXPECT_EQ(focus_.unlock(), std::nullopt);
    EXPECT_EQ(focus_.unlock(), std::nullopt);
    // The second unlock makes no window call.
    EXPECT_EQ(window_.calls, std::vector<std::string>{"release"});
}

TEST_F(FocusLockTest, WithoutTheCapabilityNothingLocks) {
    window_.lockable = false;
    EXPECT_TRUE(focus_.capabilities().empty());
    // The refusal comes before any call to the window.
    EXPECT_EQ(focus_.lock(), "nền tảng này chưa khoá được");
    EXPECT_TRUE(window_.calls.empty());
}

struct CaptureStep {
    bool on;
    bool fails;
};

struct CaptureCase {
    const char* name;
    std::vector<CaptureStep> steps;
    std::vector<std::string> expected;
};

TEST_F(FocusLockTest, TheCaptureFlagFollowsWhatTheWindowMayStillShow) {
    // FocusLock skips a capture call that would not change the state it last applied, and a failed
    // call leaves that state as before, so the same request is sent again.
    const std::vector<CaptureCase> cases{
        {"on twice is one call", {{true, false}, {true, false}}, {"capture on"}},
        {"off while off is no call", {{false, false}}, {}},
        {"a failed on is tried again", {{true, true}, {true, false}}, {"capture on", "capture on"}},
        {"a failed off is tried again",
         {{true, false}, {false, true}, {false, false}},
         {"capture on", "capture off", "capture off"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWindow window;
        // A new FocusLock per case starts with capture exclusion off.
        FocusLock focus(
            window, [](const json&) {}, [] { return std::uint64_t{0}; },
            [](const std::function<void()>&) { return std::thread(); });
        for (const auto& step : c.steps) {
            // The error is set before each step, so only the steps marked as failing fail.
            window.capture_error = step.fails ? std::optional<std::string>("denied") : std::nullopt;
            EXPECT_EQ(focus.set_capture_block(step.on).has_value(), step.fails);
        }
        EXPECT_EQ(window.calls, c.expected);
    }
}

}  // namespace
}  // namespace veltra::focus_lock
