// The calendar helpers (shared/timeutils) against CPython's calendar, and the tick-to-
// nanosecond conversion of the time module (shared-module/time).
//
// The date table was produced with CPython: the seconds from calendar.timegm, the fields
// (week day Monday = 0, year day from 1) from time.gmtime. It covers 1970 to 2099 with the
// leap days of every leap year, the days around them, year ends, the 2^31 boundary and a
// sample of random times.
#include <gtest/gtest.h>

#include <climits>

#include "shared-module/time/__init__.h"
#include "shared/timeutils/timeutils.h"

namespace {

// Checks calendar conversion in both directions against one table of known instants, then feeds
// the reverse conversion fields that lie outside their normal ranges. The in-range tests share the
// same rows, so a row that fails in one direction only shows which conversion is wrong. Later
// tests pin the leap rule at 2100, the behaviour of the 64-bit form at the limits of int32_t, and
// the scaling of ticks and subticks to nanoseconds. The tests keep no state between them and can
// run in any order.
struct date_row_t {
    uint32_t seconds;
    int year, mon, mday, hour, min, sec, wday, yday;
};

// The rows can be checked by hand. For 1972-02-29, two years of 365 days plus 31 days of January
// and 28 of February make 789 days, and 789 * 86400 = 68169600. Day 0 was a Thursday (3), so the
// week day is (3 + 789) % 7 = 1, a Tuesday. Seconds are unsigned because the later rows, up to
// 4102444799, do not fit in a signed 32-bit integer.
const date_row_t dates[] = {
    {0u, 1970, 1, 1, 0, 0, 0, 3, 1},
    {68169600u, 1972, 2, 29, 0, 0, 0, 1, 60},
    {68256000u, 1972, 3, 1, 0, 0, 0, 2, 61},
    {194400000u, 1976, 2, 29, 0, 0, 0, 6, 60},
    {194486400u, 1976, 3, 1, 0, 0, 0, 0, 61},
    {226022400u, 1977, 3, 1, 0, 0, 0, 1, 60},
    {252419696u, 1977, 12, 31, 12, 34, 56, 5, 365},
    {320630400u, 1980, 2, 29, 0, 0, 0, 4, 60},
    {320716800u, 1980, 3, 1, 0, 0, 0, 5, 61},
    {446860799u, 1984, 2, 28, 23, 59, 59, 1, 59},
    {446860800u, 1984, 2, 29, 0, 0, 0, 2, 60},
    {446947200u, 1984, 3, 1, 0, 0, 0, 3, 61},
    {473385599u, 1984, 12, 31, 23, 59, 59, 0, 366},
    {478483200u, 1985, 3, 1, 0, 0, 0, 4, 60},
    {504880496u, 1985, 12, 31, 12, 34, 56, 1, 365},
    {573091200u, 1988, 2, 29, 0, 0, 0, 0, 60},
    {573177600u, 1988, 3, 1, 0, 0, 0, 1, 61},
    {699321600u, 1992, 2, 29, 0, 0, 0, 5, 60},
    {699408000u, 1992, 3, 1, 0, 0, 0, 6, 61},
    {730944000u, 1993, 3, 1, 0, 0, 0, 0, 60},
    {757341296u, 1993, 12, 31, 12, 34, 56, 4, 365},
    {780421486u, 1994, 9, 24, 15, 44, 46, 5, 267},
    {825552000u, 1996, 2, 29, 0, 0, 0, 3, 60},
    {825638400u, 1996, 3, 1, 0, 0, 0, 4, 61},
    {859859908u, 1997, 4, 1, 1, 58, 28, 1, 91},
    {946684799u, 1999, 12, 31, 23, 59, 59, 4, 365},
    {946684800u, 2000, 1, 1, 0, 0, 0, 5, 1},
    {951782399u, 2000, 2, 28, 23, 59, 59, 0, 59},
    {951782400u, 2000, 2, 29, 0, 0, 0, 1, 60},
    {951868800u, 2000, 3, 1, 0, 0, 0, 2, 61},
    {978307199u, 2000, 12, 31, 23, 59, 59, 6, 366},
    {983404800u, 2001, 3, 1, 0, 0, 0, 3, 60},
    {1009802096u, 2001, 12, 31, 12, 34, 56, 0, 365},
    {1052982742u, 2003, 5, 15, 7, 12, 22, 3, 135},
    {1078012800u, 2004, 2, 29, 0, 0, 0, 6, 60},
    {1078099200u, 2004, 3, 1, 0, 0, 0, 0, 61},
    {1139116100u, 2006, 2, 5, 5, 8, 20, 6, 36},
    {1204243200u, 2008, 2, 29, 0, 0, 0, 4, 60},
    {1204329600u, 2008, 3, 1, 0, 0, 0, 5, 61},
    {1235865600u, 2009, 3, 1, 0, 0, 0, 6, 60},
    {1262262896u, 2009, 12, 31, 12, 34, 56, 3, 365},
    {1304602151u, 2011, 5, 5, 13, 29, 11, 3, 125},
    {1330473600u, 2012, 2, 29, 0, 0, 0, 2, 60},
    {1330560000u, 2012, 3, 1, 0, 0, 0, 3, 61},
    {1456703999u, 2016, 2, 28, 23, 59, 59, 6, 59},
    {1456704000u, 2016, 2, 29, 0, 0, 0, 0, 60},
    {1456790400u, 2016, 3, 1, 0, 0, 0, 1, 61},
    {1483228799u, 2016, 12, 31, 23, 59, 59, 5, 366},
    {1488326400u, 2017, 3, 1, 0, 0, 0, 2, 60},
    {1514723696u, 2017, 12, 31, 12, 34, 56, 6, 365},
    {1582934400u, 2020, 2, 29, 0, 0, 0, 5, 60},
    {1583020800u, 2020, 3, 1, 0, 0, 0, 6, 61},
    {1709164800u, 2024, 2, 29, 0, 0, 0, 3, 60},
    {1709251200u, 2024, 3, 1, 0, 0, 0, 4, 61},
    {1740787200u, 2025, 3, 1, 0, 0, 0, 5, 60},
    {1761317079u, 2025, 10, 24, 14, 44, 39, 4, 297},
    {1767184496u, 2025, 12, 31, 12, 34, 56, 2, 365},
    {1835395200u, 2028, 2, 29, 0, 0, 0, 1, 60},
    {1835481600u, 2028, 3, 1, 0, 0, 0, 2, 61},
    {1961625599u, 2032, 2, 28, 23, 59, 59, 5, 59},
    {1961625600u, 2032, 2, 29, 0, 0, 0, 6, 60},
    {1961712000u, 2032, 3, 1, 0, 0, 0, 0, 61},
    {1988150399u, 2032, 12, 31, 23, 59, 59, 4, 366},
    {1993248000u, 2033, 3, 1, 0, 0, 0, 1, 60},
    {2019024262u, 2033, 12, 24, 8, 4, 22, 5, 358},
    {2019645296u, 2033, 12, 31, 12, 34, 56, 5, 365},
    {2087856000u, 2036, 2, 29, 0, 0, 0, 4, 60},
    {2087942400u, 2036, 3, 1, 0, 0, 0, 5, 61},
    {2147483647u, 2038, 1, 19, 3, 14, 7, 1, 19},
    {2147483648u, 2038, 1, 19, 3, 14, 8, 1, 19},
    {2214086400u, 2040, 2, 29, 0, 0, 0, 2, 60},
    {2214172800u, 2040, 3, 1, 0, 0, 0, 3, 61},
    {2245708800u, 2041, 3, 1, 0, 0, 0, 4, 60},
    {2272106096u, 2041, 12, 31, 12, 34, 56, 1, 365},
    {2289992704u, 2042, 7, 26, 13, 5, 4, 5, 207},
    {2340316800u, 2044, 2, 29, 0, 0, 0, 0, 60},
    {2340403200u, 2044, 3, 1, 0, 0, 0, 1, 61},
    {2466547199u, 2048, 2, 28, 23, 59, 59, 4, 59},
    {2466547200u, 2048, 2, 29, 0, 0, 0, 5, 60},
    {2466633600u, 2048, 3, 1, 0, 0, 0, 6, 61},
    {2484006460u, 2048, 9, 18, 1, 47, 40, 4, 262},
    {2493071999u, 2048, 12, 31, 23, 59, 59, 3, 366},
    {2498169600u, 2049, 3, 1, 0, 0, 0, 0, 60},
    {2524566896u, 2049, 12, 31, 12, 34, 56, 4, 365},
    {2592777600u, 2052, 2, 29, 0, 0, 0, 3, 60},
    {2592864000u, 2052, 3, 1, 0, 0, 0, 4, 61},
    {2719008000u, 2056, 2, 29, 0, 0, 0, 1, 60},
    {2719094400u, 2056, 3, 1, 0, 0, 0, 2, 61},
    {2732234152u, 2056, 7, 31, 1, 55, 52, 0, 213},
    {2750630400u, 2057, 3, 1, 0, 0, 0, 3, 60},
    {2777027696u, 2057, 12, 31, 12, 34, 56, 0, 365},
    {2845238400u, 2060, 2, 29, 0, 0, 0, 6, 60},
    {2845324800u, 2060, 3, 1, 0, 0, 0, 0, 61},
    {2971468799u, 2064, 2, 28, 23, 59, 59, 3, 59},
    {2971468800u, 2064, 2, 29, 0, 0, 0, 4, 60},
    {2971555200u, 2064, 3, 1, 0, 0, 0, 5, 61},
    {2997993599u, 2064, 12, 31, 23, 59, 59, 2, 366},
    {3003091200u, 2065, 3, 1, 0, 0, 0, 6, 60},
    {3029488496u, 2065, 12, 31, 12, 34, 56, 3, 365},
    {3077835363u, 2067, 7, 14, 2, 16, 3, 3, 195},
    {3097699200u, 2068, 2, 29, 0, 0, 0, 2, 60},
    {3097785600u, 2068, 3, 1, 0, 0, 0, 3, 61},
    {3107472670u, 2068, 6, 21, 2, 51, 10, 3, 173},
    {3127871324u, 2069, 2, 12, 5, 8, 44, 1, 43},
    {3223929600u, 2072, 2, 29, 0, 0, 0, 0, 60},
    {3224016000u, 2072, 3, 1, 0, 0, 0, 1, 61},
    {3252222657u, 2073, 1, 21, 11, 10, 57, 5, 21},
    {3255552000u, 2073, 3, 1, 0, 0, 0, 2, 60},
    {3258273323u, 2073, 4, 1, 11, 55, 23, 5, 91},
    {3281949296u, 2073, 12, 31, 12, 34, 56, 6, 365},
    {3350160000u, 2076, 2, 29, 0, 0, 0, 5, 60},
    {3350246400u, 2076, 3, 1, 0, 0, 0, 6, 61},
    {3476390399u, 2080, 2, 28, 23, 59, 59, 2, 59},
    {3476390400u, 2080, 2, 29, 0, 0, 0, 3, 60},
    {3476476800u, 2080, 3, 1, 0, 0, 0, 4, 61},
    {3502915199u, 2080, 12, 31, 23, 59, 59, 1, 366},
    {3508012800u, 2081, 3, 1, 0, 0, 0, 5, 60},
    {3534410096u, 2081, 12, 31, 12, 34, 56, 2, 365},
    {3602620800u, 2084, 2, 29, 0, 0, 0, 1, 60},
    {3602707200u, 2084, 3, 1, 0, 0, 0, 2, 61},
    {3728851200u, 2088, 2, 29, 0, 0, 0, 6, 60},
    {3728937600u, 2088, 3, 1, 0, 0, 0, 0, 61},
    {3760473600u, 2089, 3, 1, 0, 0, 0, 1, 60},
    {3786870896u, 2089, 12, 31, 12, 34, 56, 5, 365},
    {3810917030u, 2090, 10, 5, 20, 3, 50, 3, 278},
    {3855081600u, 2092, 2, 29, 0, 0, 0, 4, 60},
    {3855168000u, 2092, 3, 1, 0, 0, 0, 5, 61},
    {3981311999u, 2096, 2, 28, 23, 59, 59, 1, 59},
    {3981312000u, 2096, 2, 29, 0, 0, 0, 2, 60},
    {3981398400u, 2096, 3, 1, 0, 0, 0, 3, 61},
    {4007836799u, 2096, 12, 31, 23, 59, 59, 0, 366},
    {4012934400u, 2097, 3, 1, 0, 0, 0, 4, 60},
    {4039331696u, 2097, 12, 31, 12, 34, 56, 1, 365},
    {4102444799u, 2099, 12, 31, 23, 59, 59, 3, 365},
};

// Each field has its own EXPECT, so one wrong field does not hide the others and the loop goes on
// to the remaining rows. The seconds are printed on failure because they identify the row.
TEST(Timeutils, SecondsToDateMatchesCPython) {
    for (const date_row_t &r : dates) {
        timeutils_struct_time_t tm;
        timeutils_seconds_since_1970_to_struct_time(r.seconds, &tm);
        EXPECT_EQ(tm.tm_year, r.year) << r.seconds;
        EXPECT_EQ(tm.tm_mon, r.mon) << r.seconds;
        EXPECT_EQ(tm.tm_mday, r.mday) << r.seconds;
        EXPECT_EQ(tm.tm_hour, r.hour) << r.seconds;
        EXPECT_EQ(tm.tm_min, r.min) << r.seconds;
        EXPECT_EQ(tm.tm_sec, r.sec) << r.seconds;
        EXPECT_EQ(tm.tm_wday, r.wday) << r.seconds;
        // The year day shows a leap day error even when month and day look right: 1 March is day
        // 60 in a common year such as 1977 and day 61 in a leap year such as 1976.
        EXPECT_EQ(tm.tm_yday, r.yday) << r.seconds;
    }
}

// The inverse of the test above, over the same rows. The week day is not an input here, since the
// date alone fixes the instant.
TEST(Timeutils, DateToSecondsMatchesCPython) {
    for (const date_row_t &r : dates) {
        EXPECT_EQ(timeutils_seconds_since_1970(r.year, r.mon, r.mday, r.hour, r.min, r.sec), r.seconds) << r.seconds;
        // For fields within their ranges the normalising form must give exactly the same result as
        // the plain one. They are compared with the table rather than with each other, so a
        // mistake common to both would still show.
        EXPECT_EQ(timeutils_mktime_1970(r.year, r.mon, r.mday, r.hour, r.min, r.sec), r.seconds) << r.seconds;
        // The cast only makes both sides unsigned; year days in the table run from 1 to 366, so it
        // changes no value.
        EXPECT_EQ(timeutils_year_day(r.year, r.mon, r.mday), (uint32_t)r.yday) << r.seconds;
    }
}

struct normalise_case_t {
    // Signed, because several cases pass negative days, hours, minutes or seconds. The order is
    // that of the arguments of timeutils_mktime_1970, which the test relies on when it passes them
    // by index.
    int32_t fields[6];  // year, month, day, hours, minutes, seconds
    uint32_t seconds;
};

// Fields out of range; the seconds are CPython's calendar.timegm of the date written after
// each case (its arithmetic carries days, hours, minutes and seconds the same way).
const normalise_case_t normalise_cases[] = {
    {{2000, 1, 0, 0, 0, 0}, 946598400u},  // 1999-12-31 00:00:00
    {{2000, 3, 0, 0, 0, 0}, 951782400u},  // 2000-02-29 00:00:00
    {{2001, 3, 0, 0, 0, 0}, 983318400u},  // 2001-02-28 00:00:00
    {{2000, 1, 1, 0, 0, 61}, 946684861u},  // 2000-01-01 00:01:01
    {{2000, 1, 1, 0, 0, -1}, 946684799u},  // 1999-12-31 23:59:59
    {{2000, 1, 1, 24, 60, 60}, 946774860u},  // 2000-01-02 01:01:00
    {{2000, 1, 1, -25, 0, 0}, 946594800u},  // 1999-12-30 23:00:00
    {{2000, 12, 32, 0, 0, 0}, 978307200u},  // 2001-01-01 00:00:00
    {{2000, 1, 366, 0, 0, 0}, 978220800u},  // 2000-12-31 00:00:00
    {{2000, 1, -365, 0, 0, 0}, 915062400u},  // 1998-12-31 00:00:00
    {{2000, 2, 1, 0, -1440, 0}, 949276800u},  // 2000-01-31 00:00:00
};

TEST(Timeutils, MktimeNormalisesOutOfRangeFields) {
    for (const normalise_case_t &c : normalise_cases) {
        const int32_t *f = c.fields;
        // Every surplus is carried as plain seconds. For 2000-01-01 24:60:60 that is 946684800 +
        // 86400 + 3600 + 60 = 946774860. Day 0 is the day before the first, so 2000-03-00 is
        // 951868800 - 86400 = 951782400, which falls on 29 February as 2000 is a leap year.
        EXPECT_EQ(timeutils_mktime_1970(f[0], f[1], f[2], f[3], f[4], f[5]), c.seconds)
            << f[0] << "-" << f[1] << "-" << f[2] << " " << f[3] << ":" << f[4] << ":" << f[5];
    }
    // Months outside 1-12 carry whole years either way.
    EXPECT_EQ(timeutils_mktime_1970(2000, 13, 1, 0, 0, 0), timeutils_mktime_1970(2001, 1, 1, 0, 0, 0));
    // Month 0 is the month before January, so it must borrow a year and become December.
    EXPECT_EQ(timeutils_mktime_1970(2000, 0, 1, 0, 0, 0), timeutils_mktime_1970(1999, 12, 1, 0, 0, 0));
    // Month -23 lies 24 months before January 2000, exactly two years, and so lands on January
    // 1998. Division that rounds towards zero without correcting the remainder would go wrong on
    // months like these.
    EXPECT_EQ(timeutils_mktime_1970(2000, -23, 1, 0, 0, 0), timeutils_mktime_1970(1998, 1, 1, 0, 0, 0));
}

TEST(Timeutils, EveryYearDivisibleByFourIsALeapYear) {
    // 2100 is not a leap year in the Gregorian calendar, but counts as one here.
    EXPECT_EQ(timeutils_days_in_month(2100, 2), 29u);
    // 2099 leaves a remainder of 3 when divided by 4, so its February keeps 28 days.
    EXPECT_EQ(timeutils_days_in_month(2099, 2), 28u);
    EXPECT_EQ(timeutils_days_in_month(2000, 4), 30u);
    // From 28 February to 1 March is two days only if 29 February exists between them; the
    // Gregorian calendar would give one. Both values are about 4.1e9, still below 2^32, so the
    // 32-bit results have not wrapped.
    EXPECT_EQ(timeutils_mktime_1970(2100, 3, 1, 0, 0, 0) - timeutils_mktime_1970(2100, 2, 28, 0, 0, 0), 2u * 86400);
    timeutils_struct_time_t tm;
    // The way back has to use the same leap rule, or 29 February 2100 would return as 1 March. Its
    // year day is 31 + 29 = 60.
    timeutils_seconds_since_1970_to_struct_time(timeutils_mktime_1970(2100, 2, 29, 0, 0, 0), &tm);
    EXPECT_EQ(tm.tm_mon, 2);
    EXPECT_EQ(tm.tm_mday, 29);
    EXPECT_EQ(tm.tm_yday, 60);
}

TEST(Timeutils, ExtremeFieldsStayExact) {
    // The 64-bit form never overflows and stays linear in every field; the sanitizer build
    // reports any signed overflow on the way.
    int64_t base = timeutils_mktime_1970_64(2000, 1, 1, 0, 0, 0);
    // Day 1 is the base, so day INT32_MAX is INT32_MAX - 1 days later. The cast comes before the
    // multiplication because the product, about 1.9e14, needs 64 bits.
    EXPECT_EQ(timeutils_mktime_1970_64(2000, 1, INT32_MAX, 0, 0, 0), base + (int64_t)(INT32_MAX - 1) * 86400);
    // All three fields hold the same count, so their weights add up: 3600 + 60 + 1 = 3661 seconds
    // for each unit of INT32_MIN.
    EXPECT_EQ(timeutils_mktime_1970_64(2000, 1, 1, INT32_MIN, INT32_MIN, INT32_MIN),
              base + (int64_t)INT32_MIN * (3600 + 60 + 1));
    // Month INT32_MAX is 2147483646 months after January. That is 178956970 whole years and 6
    // months, so the right-hand side asks for month 7 of year 178958970.
    EXPECT_EQ(timeutils_mktime_1970_64(2000, INT32_MAX, 1, 0, 0, 0),
              timeutils_mktime_1970_64(2000 + (INT32_MAX - 1) / 12, 1 + (INT32_MAX - 1) % 12, 1, 0, 0, 0));
    // With year, month and day all at their limits only the sign and rough size are checked. A
    // wrapped intermediate result would be likely to end up on the wrong side of these bounds.
    EXPECT_LT(timeutils_mktime_1970_64(INT32_MIN, INT32_MIN, INT32_MIN, 0, 0, 0), 0);
    EXPECT_GT(timeutils_mktime_1970_64(INT32_MAX, INT32_MAX, INT32_MAX, 0, 0, 0), (int64_t)UINT32_MAX);
}

// A second has 1024 ticks, so one tick is 976562.5 ns and the fraction is dropped. Two ticks must
// give 1953125, not 2 * 976562 = 1953124, which shows that the whole count is scaled before
// rounding rather than each tick.
TEST(TimeTicks, NanosecondsFromRawTicksAndSubticks) {
    EXPECT_EQ(shared_module_time_ns_from_ticks(0, 0), 0u);
    EXPECT_EQ(shared_module_time_ns_from_ticks(1, 0), 976562u);
    EXPECT_EQ(shared_module_time_ns_from_ticks(2, 0), 1953125u);
    EXPECT_EQ(shared_module_time_ns_from_ticks(1024, 0), 1000000000u);
    // A subtick counts as 30518 ns, so 31 of them make 946058 ns, still less than one tick.
    EXPECT_EQ(shared_module_time_ns_from_ticks(0, 31), 31u * 30518);
    // A day of ticks, and one subtick short of the next tick.
    EXPECT_EQ(shared_module_time_ns_from_ticks(86400u * 1024, 0), 86400000000000u);
    // Time must not run backwards when the subticks roll over into a new tick: 5 ticks and 31
    // subticks give 4882812 + 946058 = 5828870 ns, below the 5859375 ns of 6 ticks.
    EXPECT_LT(shared_module_time_ns_from_ticks(5, 31), shared_module_time_ns_from_ticks(6, 0));
}

}  // namespace
