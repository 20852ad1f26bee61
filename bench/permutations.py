# A permutation puzzle: for every permutation of n items (made in lexicographic order by
# next-permutation steps), count the prefix reversals needed until the first item is 1,
# keeping the total, the maximum and a checksum weighted by the permutation's position.
def next_permutation(p):
    i = len(p) - 2
    while i >= 0 and p[i] >= p[i + 1]:
        i -= 1
    if i < 0:
        return False
    j = len(p) - 1
    while p[j] <= p[i]:
        j -= 1
    p[i], p[j] = p[j], p[i]
    p[i + 1:] = p[i + 1:][::-1]
    return True


def flips(perm):
    q = perm[:]
    count = 0
    first = q[0]
    while first != 1:
        q[:first] = q[first - 1::-1]
        count += 1
        first = q[0]
    return count


def run(n):
    p = list(range(1, n + 1))
    total = most = checksum = index = 0
    while True:
        f = flips(p)
        total += f
        if f > most:
            most = f
        checksum += f if index % 2 == 0 else -f
        index += 1
        if not next_permutation(p):
            break
    return index, total, most, checksum


r = run(9)
print(r)
assert r == (362880, 1911505, 30, -31307), r
