#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "veltra/board/page_state.hpp"

namespace veltra::board {

// The module-wide counter of z keys; injected so that tests and callers control it.
struct ZKeyCounter {
    std::uint32_t value = 0;
};

inline constexpr std::uint32_t z_key_counter_mod = 1296;

// A key of 11 base-36 characters (time in ms, 9; counter, 2), raised above every object of the
// page when needed. A raised key is derived from the page's top key and never grows past 11
// characters while the page's keys are ours, so a future-dated key cannot inflate operations.
std::string next_z_key(const PageState* page, std::int64_t now_ms, ZKeyCounter& counter);
// The time-and-counter key alone.
std::string time_z_key(std::int64_t now_ms, std::uint32_t counter);
// An 11-character key strictly above `top`, derived from its first 11 code units; it adds
// only ASCII characters.
std::string key_above(std::string_view top);

}  // namespace veltra::board
