#pragma once

#include <cstddef>
#include <cstdint>

namespace veltra::board {

// The board frame in board units (origin top-left, y down).
inline constexpr double board_w = 1600;
inline constexpr double board_h = 900;
// Wire coordinates are tenths of a board unit.
inline constexpr double wire_scale = 10;

// Every absolute wire coordinate (point, box edge, box size) is clamped to ±coord_limit tenths
// when it enters a page, and again after a transform. With |a..d| ≤ 5·10⁷ this keeps every
// product of the integer transform below 2⁵³, so the UI's double arithmetic stays exact.
inline constexpr std::int64_t coord_limit = 10'000'000;
// Font sizes are clamped to [1, font_size_limit] for the same reason.
inline constexpr std::int64_t font_size_limit = 100'000;

inline constexpr double highlight_alpha = 0.35;
inline constexpr double highlight_px = 18;
inline constexpr double default_stroke_px = 4;

inline constexpr double text_line = 1.25;
inline constexpr double text_baseline = 0.829;
inline constexpr double text_half_leading = 0.125;
inline constexpr double text_char_width = 0.6;
inline constexpr int text_weight = 400;
inline constexpr int text_weight_bold = 800;
inline constexpr double default_font_size = 30;

// Text lengths count UTF-16 code units, as the UI measures them.
inline constexpr std::size_t text_max = 2000;
inline constexpr std::size_t math_text_max = 2000;
inline constexpr std::size_t math_run_max_bytes = 4096;
inline constexpr std::size_t math_depth_max = 16;
inline constexpr std::size_t text_op_bytes = std::size_t{15} * 1024;
inline constexpr std::size_t op_max_bytes = std::size_t{16} * 1024;

inline constexpr std::int64_t text_lock_ttl_ms = 60'000;
inline constexpr std::size_t page_max = 50;
inline constexpr std::size_t screen_page_max = 200;
inline constexpr std::size_t xf_max_ids = 300;
inline constexpr std::size_t stroke_piece_max = 600;
inline constexpr double hit_tolerance = 6;

}  // namespace veltra::board
