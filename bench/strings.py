# String building: concatenation, join, formatting, slicing and searching.
def build(n):
    parts = []
    for i in range(n):
        s = "item" + str(i)
        parts.append(s.upper())
    text = ",".join(parts)
    words = text.split(",")
    count = 0
    for w in words:
        if w[:4] == "ITEM" and w[-1] in "13579":
            count += 1
    line = ""
    for w in words[:2000]:
        line += w[-1]
    label = "%s-%d" % (words[5], count)
    return len(text), count, len(words), len(line), text.find("ITEM9999"), label


for _ in range(300):
    r = build(10000)
result = r
print(result)
assert result == (88889, 5000, 10000, 2000, 88881, 'ITEM5-5000'), result
