#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltra::server {

// Schools keep Asia/Ho_Chi_Minh time: UTC+7 all year, no daylight saving.
inline constexpr std::int64_t school_utc_offset_ms = std::int64_t{7} * 60 * 60 * 1000;
inline constexpr std::int64_t day_ms = std::int64_t{24} * 60 * 60 * 1000;

// An instant as ISO 8601 UTC text with milliseconds: "2026-09-29T12:00:00.000Z".
std::string iso_time(std::int64_t ms);
// Unix milliseconds of "YYYY-MM-DDTHH:MM:SS[.fff]Z" (UTC only), or nothing for other text.
std::optional<std::int64_t> parse_iso_time(std::string_view text);

// The instant the school's calendar day containing `ms` begins (local midnight).
std::int64_t school_day_start(std::int64_t ms);
// The school's calendar date of an instant, "YYYY-MM-DD".
std::string school_date(std::int64_t ms);
// The school's wall-clock time of an instant, "HH:MM".
std::string school_clock(std::int64_t ms);

}  // namespace veltra::server
