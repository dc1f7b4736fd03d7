/*
 * Turns a Perm into what one student may do: student_mode checks the stage first, then write
 * access, then whether the distinct writers cover the class, and shown_student_mode lowers granted
 * or all to readonly when can_write is false.
 */
#include "veltra/board/permissions.hpp"

#include <algorithm>
#include <set>

namespace veltra::board {

bool student_can_write(const Perm& perm, std::string_view uid) {
    return std::find(perm.writers.begin(), perm.writers.end(), uid) != perm.writers.end() ||
           (!perm.stage.empty() && perm.stage == uid);
}

StudentMode student_mode(const Perm& perm, std::string_view uid,
                         std::optional<std::size_t> class_size) {
    if (!perm.stage.empty() && perm.stage == uid) return StudentMode::onboard;
    if (!student_can_write(perm, uid)) return StudentMode::readonly;
    const std::set<std::string_view> distinct(perm.writers.begin(), perm.writers.end());
    // An absent or zero class_size never gives all.
    if (class_size.value_or(0) > 0 && distinct.size() >= *class_size) return StudentMode::all;
    return StudentMode::granted;
}

StudentMode shown_student_mode(bool can_write, StudentMode mode) {
    const bool writing = mode == StudentMode::granted || mode == StudentMode::all;
    return writing && !can_write ? StudentMode::readonly : mode;
}

}  // namespace veltra::board
