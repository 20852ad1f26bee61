# Chains of hundreds of thousands of objects, each holding the next, live through repeated
# collections whole. Each node holds another object ahead of its link, so marking it leaves
# one more entry on the collector's mark stack and a chain overflows that stack every few
# dozen nodes; the rescans that follow must not each walk the whole heap again, or this
# program takes minutes instead of well under a second.
import gc

DEPTH = 300000


class Node:
    def __init__(self, data, nxt):
        self.data = data
        self.nxt = nxt


def tuple_chain(n):
    t = None
    for i in range(n):
        t = ([i], t)
    return t


def list_chain(n):
    node = None
    for i in range(n):
        node = [[i], node]
    return node


def instance_chain(n):
    node = None
    for i in range(n):
        node = Node([i], node)
    return node


def walk_pairs(node):
    count = total = 0
    while node is not None:
        count += 1
        total += node[0][0]
        node = node[1]
    return count, total


def walk_nodes(node):
    count = total = 0
    while node is not None:
        count += 1
        total += node.data[0]
        node = node.nxt
    return count, total


for name, build, walk in (("tuples", tuple_chain, walk_pairs), ("lists", list_chain, walk_pairs),
                          ("instances", instance_chain, walk_nodes)):
    chain = build(DEPTH)
    for _ in range(3):
        gc.collect()
    print(name, walk(chain))
    chain = None
    gc.collect()
