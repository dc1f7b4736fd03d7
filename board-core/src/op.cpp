/*
 * Helpers on ops: a clear with scope 0 or 1 covers the whole page, and an add's owner is its
 * object's uid when set, otherwise the sender.
 */
#include "veltra/board/op.hpp"

namespace veltra::board {

bool clears_all(const ClearPageKind& clear) {
    return clear.scope == 0 || clear.scope == 1;
}

std::string add_owner_of(const Op& op, const std::string& sender) {
    const auto* add = std::get_if<AddObjectKind>(&op.kind);
    if (add != nullptr && add->object && !add->object->uid.empty()) return add->object->uid;
    return sender;
}

}  // namespace veltra::board
