#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltra/board/object.hpp"

namespace veltra::board {

// The class view of a page in wire form: top-left in tenths, zoom in thousandths.
struct PageView {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t zoom = 0;
    friend bool operator==(const PageView&, const PageView&) = default;
};

struct PageState {
    std::map<std::string, BObject, std::less<>> objects;
    // Soft text locks: object id → holder uid, and the local time (ms) each was applied.
    std::map<std::string, std::string, std::less<>> locks;
    std::map<std::string, std::int64_t, std::less<>> lock_at;
    std::uint64_t seq = 0;
    // Locked background image of an assigned page; empty = none.
    std::string bg;
    std::optional<PageView> view;
    std::optional<std::string> background;
    friend bool operator==(const PageState&, const PageState&) = default;
};

PageState new_page(std::uint64_t seq = 0);
// The lock holder while the lock is younger than the lock lifetime (no recorded time = live).
std::optional<std::string> live_lock(const PageState& page, std::string_view id,
                                     std::int64_t now_ms);

// Z order: key, then id, both by code unit.
bool by_z(const BObject& a, const BObject& b);
// Every object, bottom first.
std::vector<const BObject*> ordered(const PageState& page);

}  // namespace veltra::board
