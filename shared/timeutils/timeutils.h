// Calendar arithmetic for the board's clock and the FAT volumes' time stamps.
//
// Seconds since 1970 are unsigned 32-bit values, and a year is a leap year exactly when it is
// divisible by 4, which is right from 1901 to 2099 (2100 is counted as a leap year). Nothing
// here allocates or raises.
#pragma once

#include <cstdint>

// A broken-down date and time: month 1-12, mday 1-31, wday 0 = Monday, yday 1-366.
struct timeutils_struct_time_t {
    uint16_t tm_year;
    uint8_t tm_mon;
    uint8_t tm_mday;
    uint8_t tm_hour;
    uint8_t tm_min;
    uint8_t tm_sec;
    uint8_t tm_wday;
    uint16_t tm_yday;
};

// True when `year` counts as a leap year (divisible by 4).
bool timeutils_is_leap_year(uint32_t year);
// Days in `month` (1-12) of `year`.
uint32_t timeutils_days_in_month(uint32_t year, uint32_t month);
// Day of the year (1-366) of a valid date.
uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t mday);

// Seconds since 1970-01-01 00:00:00 of a valid date and time, in 32-bit unsigned arithmetic
// (dates before 1970 or after early 2106 wrap).
uint32_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t mday, uint32_t hour, uint32_t minute,
                                      uint32_t second);
// The date and time `seconds` after 1970-01-01 00:00:00, with its week and year day.
void timeutils_seconds_since_1970_to_struct_time(uint32_t seconds, timeutils_struct_time_t *tm);
// Like timeutils_seconds_since_1970, but first normalises fields out of their range: seconds
// carry into minutes, minutes into hours, hours into days (negative values borrow), months
// outside 1-12 carry whole years, and days outside the month move across months (day 0 is
// the last day of the previous month). The result wraps as timeutils_seconds_since_1970's.
uint32_t timeutils_mktime_1970(int32_t year, int32_t month, int32_t mday, int32_t hours, int32_t minutes,
                               int32_t seconds);
// The same normalised date as a signed 64-bit count that never wraps (negative before 1970),
// for callers that must tell whether it fits 32 bits. Exact for every int32 field value.
int64_t timeutils_mktime_1970_64(int32_t year, int32_t month, int32_t mday, int32_t hours, int32_t minutes,
                                 int32_t seconds);
