/*
 * Tests for the z-key helpers. They check that next_z_key keeps producing strictly increasing,
 * short, printable keys even after a key dated far ahead of the clock. They check that its
 * injected counter advances and wraps, and that key_above returns a key that sorts after its input
 * under utf16_less.
 */
#include "veltra/board/z_key.hpp"

#include <gtest/gtest.h>

#include "veltra/board/text_runs.hpp"

namespace veltra::board {
namespace {

void add(PageState& page, const std::string& id, const std::string& key) {
    // Assigning by id replaces any object already stored under the same id.
    page.objects[id] = BObject{id, ObjectType::stroke, {}, key, {}};
}

TEST(ZKey, AFutureDatedKeyDoesNotGrowLaterKeys) {
    PageState page;
    // This key is dated far past every clock value used below, so each new key has to sort above
    // it.
    add(page, "future", time_z_key(9'000'000'000'000, 5));
    ZKeyCounter counter;
    std::string previous = page.objects["future"].z_key;
    for (int i = 0; i < 5000; ++i) {
        // The page is passed in so the generator sees the keys already on it. The clock moves 1 ms
        // per iteration.
        const std::string key = next_z_key(&page, 1'700'000'000'000 + i, counter);
        ASSERT_TRUE(utf16_less(previous, key)) << previous << " " << key;
        ASSERT_LE(key.size(), 11U) << key;
        for (const char c : key) ASSERT_TRUE(c >= '0' && c <= '~') << key;
        // Each key joins the page, so the next call must sort above it too.
        add(page, "o" + std::to_string(i), key);
        previous = key;
    }
}

TEST(ZKey, CounterIsInjectedAndWraps) {
    ZKeyCounter counter{1294};
    // With no page and a zero clock, counter 1294 gives this key and advances to 1295. The next
    // call wraps to all zeros and resets the counter to 0.
    EXPECT_EQ(next_z_key(nullptr, 0, counter), "000000000zz");
    EXPECT_EQ(counter.value, 1295U);
    EXPECT_EQ(next_z_key(nullptr, 0, counter), "00000000000");
    EXPECT_EQ(counter.value, 0U);
}

TEST(ZKey, KeyAboveIsStrictlyGreater) {
    for (const char* top :
         {"0", "00000000001", "zzzzzzzzzzz", "zzzzzzzzzz~", "a-b", "é", "0loyw3v2807zzzz"}) {
        const std::string key = key_above(top);
        EXPECT_TRUE(utf16_less(top, key)) << top << " → " << key;
    }
}

}  // namespace
}  // namespace veltra::board
