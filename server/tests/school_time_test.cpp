/*
 * Checks that instants parsed from UTC ISO text map to the school's calendar date, clock reading
 * and day start, seven hours ahead of UTC. It also checks that the parser refuses anything but a
 * complete, valid UTC timestamp.
 */
#include "schedule/school_time.hpp"

#include <gtest/gtest.h>

namespace veltra::server {
namespace {

TEST(SchoolTime, DatesAndClockTimesAreInHoChiMinhTime) {
    struct Case {
        const char* instant;
        const char* date;
        const char* clock;
        const char* day_start;
    };
    // The rows sit on day boundaries. 16:59:59Z plus seven hours is 23:59:59 on the same date, and
    // one second later is 00:00 the next day. The day start for either is 17:00Z of the previous
    // UTC date. The last row checks an instant before 1970.
    const Case cases[] = {
        {"2026-09-29T16:59:59Z", "2026-09-29", "23:59", "2026-09-28T17:00:00.000Z"},
        {"2026-09-29T17:00:00Z", "2026-09-30", "00:00", "2026-09-29T17:00:00.000Z"},
        {"2026-12-31T18:30:00.250Z", "2027-01-01", "01:30", "2026-12-31T17:00:00.000Z"},
        {"1969-12-31T16:00:00Z", "1969-12-31", "23:00", "1969-12-30T17:00:00.000Z"},
    };
    for (const auto& c : cases) {
        const auto ms = parse_iso_time(c.instant);
        ASSERT_TRUE(ms.has_value()) << c.instant;
        EXPECT_EQ(school_date(*ms), c.date) << c.instant;
        EXPECT_EQ(school_clock(*ms), c.clock) << c.instant;
        EXPECT_EQ(iso_time(school_day_start(*ms)), c.day_start) << c.instant;
    }
    // A round trip through parse and format keeps the milliseconds, here .250.
    EXPECT_EQ(iso_time(*parse_iso_time("2026-12-31T18:30:00.250Z")), "2026-12-31T18:30:00.250Z");
}

TEST(SchoolTime, OnlyWholeUtcTimesParse) {
    // The rejected inputs are an impossible date, an offset other than Z, a space in place of T,
    // trailing text, empty text and a word.
    for (const char* text : {"2026-02-30T10:00:00Z", "2026-09-29T10:00:00+07:00",
                             "2026-09-29 10:00:00Z", "2026-09-29T10:00:00Zjunk", "", "soon"}) {
        EXPECT_EQ(parse_iso_time(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace veltra::server
