/*
 * Tests how a student's writing mode follows from a page's permission record and the class size,
 * and how shown_student_mode displays that mode for each value of its first argument.
 */
#include "veltra/board/permissions.hpp"

#include <gtest/gtest.h>

namespace veltra::board {
namespace {

Perm perm_of(std::vector<std::string> writers, std::string stage) {
    Perm perm;
    perm.writers = std::move(writers);
    perm.stage = std::move(stage);
    return perm;
}

// The rows fix the order of checks. The student named as stage is onboard whether or not they are
// a writer. A student missing from a non-empty writer list is readonly. A writer gets all only
// when the distinct writers equal a known, non-zero class size; otherwise the mode is granted.
TEST(Permissions, StudentModeOrder) {
    struct Case {
        const char* what = "";
        Perm perm;
        std::string uid;
        std::optional<std::size_t> class_size;
        StudentMode mode = StudentMode::readonly;
    };
    const Case cases[] = {
        {"at the board, not a writer", perm_of({}, "s1"), "s1", 3, StudentMode::onboard},
        {"at the board and a writer", perm_of({"s1", "s2"}, "s1"), "s1", 2, StudentMode::onboard},
        {"not a writer", perm_of({"s2"}, "s3"), "s1", 3, StudentMode::readonly},
        {"every seat writes (repeats counted once)", perm_of({"s1", "s2", "s2"}, ""), "s1", 2,
         StudentMode::all},
        {"not every seat writes", perm_of({"s1", "s1", "s2"}, ""), "s1", 3, StudentMode::granted},
        {"class size unknown", perm_of({"s1"}, ""), "s1", std::nullopt, StudentMode::granted},
        {"class size zero", perm_of({"s1"}, ""), "s1", 0, StudentMode::granted},
    };
    for (const Case& c : cases)
        EXPECT_EQ(student_mode(c.perm, c.uid, c.class_size), c.mode) << c.what;
}

// A false first argument demotes granted and all to readonly but keeps onboard; true passes the
// mode through unchanged.
TEST(Permissions, ShownModeFollowsTheConnection) {
    EXPECT_EQ(shown_student_mode(false, StudentMode::granted), StudentMode::readonly);
    EXPECT_EQ(shown_student_mode(false, StudentMode::all), StudentMode::readonly);
    EXPECT_EQ(shown_student_mode(false, StudentMode::onboard), StudentMode::onboard);
    EXPECT_EQ(shown_student_mode(true, StudentMode::granted), StudentMode::granted);
}

}  // namespace
}  // namespace veltra::board
