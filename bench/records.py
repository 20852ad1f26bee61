# Records and procedures in the manner of the classic synthetic benchmarks: a linked pair
# of records, global variables, procedures that take, change and return records, integer
# arithmetic, character comparisons, string comparison and two global arrays.
class Record:
    def __init__(self, link=None, kind=0, enum=0, value=0, text=""):
        self.link = link
        self.kind = kind
        self.enum = enum
        self.value = value
        self.text = text

    def copy(self):
        return Record(self.link, self.kind, self.enum, self.value, self.text)


FIRST, SECOND, THIRD, FOURTH, FIFTH = range(5)
flag = False
letter_a = "A"
letter_b = "B"
counter = 0
glob = None
row = [0] * 51
grid = [[0] * 51 for _ in range(51)]


def proc_select(enum):
    if enum == FIRST:
        return THIRD
    if enum == SECOND:
        return FIRST if counter > 100 else FOURTH
    if enum == THIRD:
        return SECOND
    return enum


def proc_chain(rec):
    nxt = rec.link
    nxt.value = rec.value = 5
    nxt.link = rec.link
    nxt.text = rec.text
    rec.link = proc_advance(rec.link)
    if nxt.kind == FIRST:
        nxt.value = 6
        nxt.enum = proc_select(rec.enum)
        nxt.link = glob.link
        nxt.value = proc_add(nxt.value, 10)
    else:
        rec = nxt.copy()
    rec.link = None
    return rec


def proc_advance(link):
    global counter
    if glob is not None:
        link = glob.link
    glob.value = proc_add(10, counter)
    return link


def proc_add(a, b):
    return a + b + 2


def proc_count(n):
    global counter
    if letter_a == "A":
        counter = n + 1 - counter % 7
    return counter


def proc_flag():
    global flag, letter_b
    flag = letter_a == "A"
    letter_b = "B" if flag else "C"


def proc_arrays(r, g, a, b):
    loc = a + 5
    r[loc] = b
    r[loc + 1] = r[loc]
    r[loc + 30] = loc
    for i in range(loc, loc + 2):
        g[loc][i] = loc
    g[loc][loc - 1] += 1
    g[loc + 20][loc] = r[loc]
    return loc


def compare_char(a, b):
    return FIRST if a != b else SECOND


def compare_text(s1, s2):
    if s1[2] == s2[3]:
        return True
    return s1 > s2


def run(loops):
    global glob, counter, letter_a
    glob = Record(None, FIRST, THIRD, 40, "SOME TEXT, FIRST RECORD")
    glob.link = Record(None, FIRST, SECOND, 0, "SOME TEXT, SECOND RECORD")
    text1 = "SOME TEXT, 1'ST STRING"
    total = 0
    for i in range(loops):
        proc_flag()
        a, b = 2, 3
        text2 = "SOME TEXT, 2'ND STRING"
        enum = SECOND
        good = not compare_text(text1, text2)
        while a < b:
            c = 5 * a - b
            c = proc_add(a, c)
            a += 1
        loc = proc_arrays(row, grid, a, c)
        rec = proc_chain(glob.copy())
        for ch in "AB":
            if compare_char(ch, "C") == enum:
                enum = proc_select(THIRD)
        total += proc_count(i) + loc + rec.value + (1 if good else 0) + enum
        letter_a = "A" if i % 3 else "A"
    return total, counter, row[8], grid[8][7], glob.value


for _ in range(3):
    r = run(40000)
print(r)
assert r == (800499998, 39994, 11, 120000, 40009), r
