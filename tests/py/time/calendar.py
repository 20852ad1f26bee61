# time.localtime, time.mktime and time.struct_time. The board has no real-time clock and no
# time zone: localtime() is UTC from 2000 on, a year is a leap year whenever it is divisible
# by 4, and time() fails. CPython differs on all of these: see calendar.exp.
import time


def attempt(label, fun):
    try:
        print(label, fun())
    except Exception as e:
        print(label, type(e).__name__, e)


t = time.localtime(946684800)
print(tuple(t), t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst, len(t), t[1])
print(t == (2000, 1, 1, 0, 0, 0, 5, 1, -1), isinstance(t, tuple), type(t).__name__)
attempt("localtime before 2000", lambda: time.localtime(946684799))
attempt("localtime of a float", lambda: tuple(time.localtime(1000000000.75)))
attempt("localtime of 2**31 - 1", lambda: tuple(time.localtime(2**31 - 1)))
attempt("localtime beyond a machine int", lambda: time.localtime(2**31))
attempt("localtime()", lambda: time.localtime())
attempt("localtime(None)", lambda: time.localtime(None))
attempt("localtime of a string", lambda: time.localtime("0"))
attempt("time()", lambda: time.time())
attempt("leap day 2024", lambda: tuple(time.localtime(1709164800)))

# mktime: the first six fields, normalised; week day, year day and daylight flag ignored.
attempt("mktime 2000-01-01", lambda: time.mktime((2000, 1, 1, 0, 0, 0, 0, 0, 0)))
attempt("mktime of a struct_time", lambda: time.mktime(t))
attempt("month 13", lambda: time.mktime((2000, 13, 1, 0, 0, 0, 0, 0, 0)) == time.mktime((2001, 1, 1, 0, 0, 0, 0, 0, 0)))
attempt("day 0", lambda: tuple(time.localtime(time.mktime((2000, 3, 0, 0, 0, 0, 0, 0, 0))))[:3])
attempt("61 seconds", lambda: tuple(time.localtime(time.mktime((2000, 1, 1, 0, 0, 61, 0, 0, 0))))[3:6])
attempt("negative hours", lambda: tuple(time.localtime(time.mktime((2001, 1, 1, -1, 0, 0, 0, 0, 0))))[:4])
attempt("ignored fields", lambda: time.mktime((2010, 6, 15, 12, 0, 0, 99, 999, 1)) == time.mktime((2010, 6, 15, 12, 0, 0, 0, 0, 0)))
attempt("2100-03-01 minus 2100-02-28", lambda: time.mktime((2100, 3, 1, 0, 0, 0, 0, 0, 0)) - time.mktime((2100, 2, 28, 0, 0, 0, 0, 0, 0)))
# 2100 counts as a leap year, so 32 bits of seconds end a day earlier than in CPython.
attempt("last second of 32 bits", lambda: time.mktime((2106, 2, 6, 6, 28, 15, 0, 0, 0)))
attempt("one second more", lambda: time.mktime((2106, 2, 6, 6, 28, 16, 0, 0, 0)))
attempt("year 1999", lambda: time.mktime((1999, 12, 31, 0, 0, 0, 0, 0, 0)))
attempt("8 items", lambda: time.mktime((2000, 1, 1, 0, 0, 0, 0, 0)))
attempt("a list", lambda: time.mktime([2000, 1, 1, 0, 0, 0, 0, 0, 0]))
attempt("a float field", lambda: time.mktime((2000, 1, 1.5, 0, 0, 0, 0, 0, 0)))
attempt("huge day", lambda: time.mktime((2000, 1, 2**31 - 1, 0, 0, 0, 0, 0, 0)))
attempt("huge negative fields", lambda: time.mktime((2000, -2**31, -2**31, -2**31, -2**31, -2**31, 0, 0, 0)))

# struct_time takes one sequence of exactly nine items, as they are.
attempt("struct_time of a list", lambda: time.struct_time([1, 2, 3, 4, 5, 6, 7, 8, "x"]).tm_isdst)
attempt("struct_time of 8", lambda: time.struct_time((1,) * 8))
attempt("struct_time of a str", lambda: time.struct_time("abcdefghi"))
attempt("struct_time of two", lambda: time.struct_time((1,) * 9, (1,) * 9))
attempt("struct_time keyword", lambda: time.struct_time(seq=(1,) * 9))


def assign():
    t.tm_year = 1


attempt("assigning a field", assign)
attempt("count", lambda: t.count(0))
