/*
 * Converts between Unix milliseconds and text. It writes and parses ISO 8601 UTC timestamps, and
 * gives the school's local date, clock and midnight by shifting an instant by the fixed school
 * offset and then reading UTC fields. Splits into seconds and days go through floor_div, so
 * instants before 1970 round toward earlier seconds and days rather than toward zero.
 */
#include "schedule/school_time.hpp"

#include <array>
#include <cstdio>
#include <ctime>

namespace veltra::server {
namespace {

// Integer division rounding toward negative infinity; divisor must not be zero. Example,
// floor_div(-1500, 1000): the quotient is -1 and the remainder -500 is nonzero with differing
// signs, so the result is -2.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    const auto quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// gmtime_r is the POSIX reentrant form, writing into the caller's own struct instead of shared
// static storage.
std::tm utc_fields(std::int64_t ms) {
    const auto seconds = static_cast<std::time_t>(floor_div(ms, 1000));
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    return fields;
}

}  // namespace

std::string iso_time(std::int64_t ms) {
    const auto utc = utc_fields(ms);
    std::array<char, 64> text{};  // roomy: the compiler cannot bound the year
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                  utc.tm_sec, static_cast<int>(ms - floor_div(ms, 1000) * 1000));
    return text.data();
}

std::optional<std::int64_t> parse_iso_time(std::string_view text) {
    const std::string owned(text);
    std::tm fields{};
    int millis = 0;
    int consumed = 0;
    // %n must equal the whole length, so any trailing text rejects the match. The form without a
    // fraction is tried first, and millis stays 0 when it matches.
    const bool whole = std::sscanf(owned.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &fields.tm_year,
                                   &fields.tm_mon, &fields.tm_mday, &fields.tm_hour, &fields.tm_min,
                                   &fields.tm_sec, &consumed) == 6 &&
                       static_cast<std::size_t>(consumed) == owned.size();
    // Only tried when the plain form failed; takes a fraction of up to three digits before the Z.
    const bool with_millis =
        !whole &&
        std::sscanf(owned.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &fields.tm_year,
                    &fields.tm_mon, &fields.tm_mday, &fields.tm_hour, &fields.tm_min,
                    &fields.tm_sec, &millis, &consumed) == 7 &&
        static_cast<std::size_t>(consumed) == owned.size();
    if (!whole && !with_millis) return std::nullopt;
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    const std::tm asked = fields;
    const auto seconds = timegm(&fields);
    // timegm normalises out-of-range fields (2026-02-30); such text is not a time.
    if (fields.tm_mday != asked.tm_mday || fields.tm_mon != asked.tm_mon ||
        fields.tm_hour != asked.tm_hour || fields.tm_min != asked.tm_min ||
        fields.tm_sec != asked.tm_sec) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(seconds) * 1000 + millis;
}

// Shift to local time, floor to a whole day, then shift back. Example: 2026-01-01T18:00Z is 01:00
// local on 2 January, so the result is 2026-01-01T17:00Z.
std::int64_t school_day_start(std::int64_t ms) {
    return floor_div(ms + school_utc_offset_ms, day_ms) * day_ms - school_utc_offset_ms;
}

std::string school_date(std::int64_t ms) {
    const auto local = utc_fields(ms + school_utc_offset_ms);
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday);
    return text.data();
}

std::string school_clock(std::int64_t ms) {
    const auto local = utc_fields(ms + school_utc_offset_ms);
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%02d:%02d", local.tm_hour, local.tm_min);
    return text.data();
}

}  // namespace veltra::server
