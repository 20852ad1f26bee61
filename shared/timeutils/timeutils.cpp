// Calendar arithmetic (see timeutils.h for the range and the leap-year rule).
//
// Dates are counted from 1 March 1968: putting February at the end of a March-based year puts
// the leap day at the end of each four-year cycle of 1461 days, so converting days to a date
// needs no special case for it.
#include "shared/timeutils/timeutils.h"

// Days before each month of a common year (index 0 is January); the last entry is the year.
static const uint16_t days_before_month[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
// Month lengths of a March-based year, February (with the cycle's leap day) last.
static const uint8_t days_in_month_from_march[12] = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 29};

static constexpr uint32_t SECONDS_PER_DAY = 86400;
// Days from 1 March 1968 to 1 January 1970.
static constexpr uint32_t DAYS_1968_03_01_TO_1970 = 671;

bool timeutils_is_leap_year(uint32_t year) {
    return year % 4 == 0;
}

uint32_t timeutils_days_in_month(uint32_t year, uint32_t month) {
    uint32_t days = days_before_month[month] - days_before_month[month - 1];
    if (month == 2 && timeutils_is_leap_year(year)) {
        days += 1;
    }
    return days;
}

uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t mday) {
    uint32_t yday = days_before_month[month - 1] + mday;
    if (month > 2 && timeutils_is_leap_year(year)) {
        yday += 1;
    }
    return yday;
}

uint32_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t mday, uint32_t hour, uint32_t minute,
                                      uint32_t second) {
    // Leap days between 1970 and the start of `year`: (year - 1969) / 4 rounded toward minus
    // infinity, so years before 1969 count correctly too.
    int32_t from_1969 = (int32_t)year - 1969;
    int32_t leap_days = from_1969 >= 0 ? from_1969 / 4 : -((3 - from_1969) / 4);
    // 719051 is 1970 * 365 plus the leap days counted above for 1970 minus one, so that the
    // year day (from 1) of 1970-01-01 gives day 0.
    uint32_t days = year * 365 + (uint32_t)leap_days + timeutils_year_day(year, month, mday) - 719051;
    return days * SECONDS_PER_DAY + hour * 3600 + minute * 60 + second;
}

void timeutils_seconds_since_1970_to_struct_time(uint32_t seconds, timeutils_struct_time_t *tm) {
    uint32_t days = seconds / SECONDS_PER_DAY;
    uint32_t rest = seconds % SECONDS_PER_DAY;
    tm->tm_hour = (uint8_t)(rest / 3600);
    tm->tm_min = (uint8_t)((rest / 60) % 60);
    tm->tm_sec = (uint8_t)(rest % 60);
    tm->tm_wday = (uint8_t)((days + 3) % 7);  // 1970-01-01 was a Thursday (Monday is 0)

    uint32_t d = days + DAYS_1968_03_01_TO_1970;
    uint32_t cycle_day = d % 1461;
    uint32_t year_in_cycle = cycle_day / 365;
    if (year_in_cycle > 3) {
        year_in_cycle = 3;  // the last day of the cycle is the leap day of its fourth year
    }
    uint32_t year = 1968 + 4 * (d / 1461) + year_in_cycle;
    uint32_t day = cycle_day - 365 * year_in_cycle;

    uint32_t month = 0;  // 0 is March
    while (month < 11 && day >= days_in_month_from_march[month]) {
        day -= days_in_month_from_march[month];
        month += 1;
    }
    // March-based months 0..9 are March..December; 10 and 11 are the next year's January and
    // February.
    if (month >= 10) {
        year += 1;
        month -= 12;
    }
    tm->tm_year = (uint16_t)year;
    tm->tm_mon = (uint8_t)(month + 3);
    tm->tm_mday = (uint8_t)(day + 1);
    tm->tm_yday = (uint16_t)timeutils_year_day(year, tm->tm_mon, tm->tm_mday);
}

// Floor division and the matching non-negative remainder.
static int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

static int64_t floor_mod(int64_t a, int64_t b) {
    return a - floor_div(a, b) * b;
}

// Days from 1970-01-01 to the first day of `month` (1-12) of `year`, for any year.
static int64_t days_to_month(int64_t year, int64_t month) {
    int64_t days = (year - 1970) * 365 + floor_div(year - 1969, 4) + days_before_month[month - 1];
    if (month > 2 && floor_mod(year, 4) == 0) {
        days += 1;
    }
    return days;
}

int64_t timeutils_mktime_1970_64(int32_t year, int32_t month, int32_t mday, int32_t hours, int32_t minutes,
                                 int32_t seconds) {
    // Months outside 1-12 carry whole years. Every other field is a whole number of seconds
    // from the first of the month, so carrying seconds into minutes, hours into days and days
    // across months (day 0 being the last of the previous month) is one linear sum.
    int64_t y = (int64_t)year + floor_div((int64_t)month - 1, 12);
    int64_t m = floor_mod((int64_t)month - 1, 12) + 1;
    int64_t days = days_to_month(y, m) + (int64_t)mday - 1;
    return days * SECONDS_PER_DAY + (int64_t)hours * 3600 + (int64_t)minutes * 60 + seconds;
}

uint32_t timeutils_mktime_1970(int32_t year, int32_t month, int32_t mday, int32_t hours, int32_t minutes,
                               int32_t seconds) {
    return (uint32_t)timeutils_mktime_1970_64(year, month, mday, hours, minutes, seconds);
}
