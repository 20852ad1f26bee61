# A puzzle solver: sudoku by recursive search over sets of candidates, choosing the cell
# with the fewest candidates, and a peg-jumping search with a set of seen positions.
PUZZLES = [
    "4.....8.5.3..........7......2.....6.....8.4......1.......6.3.7.5..2.....1.4......",
    "52...6.........7.13...........4..8..6......5...........418.........3..2...87.....",
    "6.....8.3.4.7.................5.4.7.3..2.....1.6.......2.....5.....8.6......1....",
]

UNITS = []
for r in range(9):
    UNITS.append([r * 9 + c for c in range(9)])
for c in range(9):
    UNITS.append([r * 9 + c for r in range(9)])
for br in range(3):
    for bc in range(3):
        UNITS.append([(br * 3 + r) * 9 + bc * 3 + c for r in range(3) for c in range(3)])
PEERS = []
for cell in range(81):
    peers = set()
    for unit in UNITS:
        if cell in unit:
            peers.update(unit)
    peers.discard(cell)
    PEERS.append(sorted(peers))
DIGITS = set("123456789")


def solve(grid, stats):
    stats[0] += 1
    best = None
    best_options = None
    for cell in range(81):
        if grid[cell] == ".":
            used = set()
            for p in PEERS[cell]:
                used.add(grid[p])
            options = DIGITS - used
            if not options:
                return None
            if best is None or len(options) < len(best_options):
                best, best_options = cell, options
                if len(options) == 1:
                    break
    if best is None:
        return "".join(grid)
    for d in sorted(best_options):
        grid[best] = d
        found = solve(grid, stats)
        if found is not None:
            return found
    grid[best] = "."
    return None


def valid(solution):
    for unit in UNITS:
        if set(solution[i] for i in unit) != DIGITS:
            return False
    return True


# Peg solitaire on a triangle of 15 holes: find every reachable position from one start.
MOVES = []
def _moves():
    rows = [(r, c) for r in range(5) for c in range(r + 1)]
    index = {rc: i for i, rc in enumerate(rows)}
    for (r, c), i in index.items():
        for dr, dc in ((0, 1), (1, 0), (1, 1), (0, -1), (-1, 0), (-1, -1)):
            over = (r + dr, c + dc)
            to = (r + 2 * dr, c + 2 * dc)
            if over in index and to in index:
                MOVES.append((i, index[over], index[to]))
_moves()


def pegs(board, seen, depth):
    key = tuple(board)
    if key in seen:
        return 0
    seen.add(key)
    best = depth
    for a, b, c in MOVES:
        if board[a] and board[b] and not board[c]:
            board[a] = board[b] = 0
            board[c] = 1
            best = max(best, pegs(board, seen, depth + 1))
            board[a] = board[b] = 1
            board[c] = 0
    return best


def run():
    stats = [0]
    solved = []
    for p in PUZZLES:
        s = solve(list(p), stats)
        assert s is not None and valid(s)
        solved.append(s[:9])
    board = [1] * 15
    board[0] = 0
    seen = set()
    depth = pegs(board, seen, 0)
    return stats[0], solved, depth, len(seen)


for _ in range(3):
    r = run()
print(r)
assert r == (4743, ['417369825', '527316489', '617459823'], 13, 3016), r
