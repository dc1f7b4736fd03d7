#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltra::board {

// Who may write on a board.
struct Perm {
    // The full set of students allowed to write, absent ones included.
    std::vector<std::string> writers;
    // Later arrivals may write.
    bool writers_auto = false;
    // The student at the board; empty = none.
    std::string stage;
    std::uint64_t version = 0;
    // Student workspaces only.
    std::optional<std::string> owner_uid;
    std::optional<bool> showcase;
    std::optional<bool> owner_locked;
    friend bool operator==(const Perm&, const Perm&) = default;
};

enum class StudentMode { onboard, readonly, all, granted };

// A writer, or the student at the board.
bool student_can_write(const Perm& perm, std::string_view uid);
// onboard › readonly › all (class size known and every seat a writer) › granted.
StudentMode student_mode(const Perm& perm, std::string_view uid,
                         std::optional<std::size_t> class_size);
// granted and all turn into readonly when the connection cannot really write.
StudentMode shown_student_mode(bool can_write, StudentMode mode);

}  // namespace veltra::board
