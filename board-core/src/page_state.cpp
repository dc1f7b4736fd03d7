/*
 * Creates pages and answers two questions about their state: who holds a live text lock on an
 * object, and in what z order objects are stacked. Locks are read from two maps, the holder and
 * the time taken. Ordering sorts pointers into the page's object map, so the result is valid only
 * until that map changes.
 */
#include "veltra/board/page_state.hpp"

#include <algorithm>

#include "veltra/board/constants.hpp"
#include "veltra/board/text_runs.hpp"

namespace veltra::board {

PageState new_page(std::uint64_t seq) {
    PageState page;
    page.seq = seq;
    return page;
}

std::optional<std::string> live_lock(const PageState& page, std::string_view id,
                                     std::int64_t now_ms) {
    // A lock with no timestamp never expires; an expired lock reads as absent but stays in the
    // maps until dropped.
    const auto lock = page.locks.find(id);
    if (lock == page.locks.end()) return std::nullopt;
    const auto at = page.lock_at.find(id);
    if (at != page.lock_at.end() && now_ms - at->second >= text_lock_ttl_ms) return std::nullopt;
    return lock->second;
}

bool by_z(const BObject& a, const BObject& b) {
    // Keys compare in UTF-16 order and ties fall back to the id, so the order is the same for any
    // map iteration order.
    if (a.z_key != b.z_key) return utf16_less(a.z_key, b.z_key);
    return utf16_less(a.id, b.id);
}

std::vector<const BObject*> ordered(const PageState& page) {
    std::vector<const BObject*> out;
    out.reserve(page.objects.size());
    for (const auto& entry : page.objects) out.push_back(&entry.second);
    std::sort(out.begin(), out.end(),
              [](const BObject* a, const BObject* b) { return by_z(*a, *b); });
    return out;
}

}  // namespace veltra::board
