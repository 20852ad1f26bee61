# Long texts with non-ASCII characters: building, searching onward from a position,
# character indexing and slicing, splitting, counting and replacing.
WORDS = ["grün", "straße", "café", "naïve", "日本語", "data", "board", "flash", "élan", "smørrebrød"]


def build(n):
    parts = []
    for i in range(n):
        parts.append(WORDS[i % len(WORDS)] + str(i % 97))
    return " ".join(parts)


def find_all(text, needle):
    pos = 0
    hits = 0
    last = -1
    while True:
        j = text.find(needle, pos)
        if j < 0:
            return hits, last
        hits += 1
        last = j
        pos = j + 1


def run(text):
    total = 0
    for needle in ("café", "日本", "ß", "board1", "n", "zz"):
        hits, last = find_all(text, needle)
        total += hits * 7 + last
    total += text.rfind("élan", 0, len(text) // 2) + text.index("smør", 1000)
    n = len(text)
    for i in range(0, n, 5):
        total += ord(text[i])
    for i in range(0, n - 12, 13):
        piece = text[i:i + 12]
        total += len(piece) + (piece[-1] == "ü")
    for ch in text[:3000]:
        if ch > "z":
            total += 1
    words = text.split(" ")
    total += len(words) + text.count("ö") + len(text.replace("é", "e")) + len(text.lower())
    out = ""
    for w in words[:600]:
        out += w[0]
    total += len(out) + out.count("日")
    return total, n


text = build(900)
for _ in range(200):
    r = run(text)
print(r)
assert r == (390436, 7099), r
