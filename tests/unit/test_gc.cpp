// The collected heap: layout, allocation, marking, sweeping, growth, reallocation, the m_
// layer, the Python stack and the debug aids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "heap_fixture.h"
#include "ports/host/host_stdio.h"
#include "py/exception.h"
#include "py/malloc.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/port_heap.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace {

typedef ko_state_mem_area_t area_t;

// ---------------------------------------------------------------------------
// Reading the tables as laid out: 2 ATB bits a block, 1 FTB and 1 CTB bit a block.

enum { FREE = 0, HEAD = 1, TAIL = 2, MARK = 3 };

// The first area is embedded in the state and further ones hang off next. The range is half open,
// so gc_pool_end belongs to no area, and a pointer outside the pools gives null.
area_t *area_of(const void *p) {
    for (area_t *a = &KO_STATE_MEM(area); a != nullptr; a = a->next) {
        if ((const uint8_t *)p >= a->gc_pool_start && (const uint8_t *)p < a->gc_pool_end) {
            return a;
        }
    }
    return nullptr;
}

// The division drops the offset inside a block: pool start plus 40 is block 2. The pointer must
// lie in the pool of a.
size_t block_of(const area_t *a, const void *p) {
    return (size_t)((const uint8_t *)p - a->gc_pool_start) / 16;
}

// Four entries share a byte, lowest bits first: block 6 is in byte 1, shifted by 4. The pointer
// must lie in some area's pool, because the result of area_of is used without a check; the same
// holds for ftb_of and ctb_of.
unsigned kind_of(const void *p) {
    area_t *a = area_of(p);
    size_t b = block_of(a, p);
    return (a->gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3;
}

// Eight blocks share a byte, so block 10 is bit 2 of byte 1. A set bit marks an allocation that
// has a finaliser.
bool ftb_of(const void *p) {
    area_t *a = area_of(p);
    size_t b = block_of(a, p);
    return (a->gc_finaliser_table_start[b / 8] >> (b % 8)) & 1;
}

// A set bit means the block's contents are searched for pointers during marking;
// GC_ALLOC_FLAG_DO_NOT_SCAN leaves it clear.
bool ctb_of(const void *p) {
    area_t *a = area_of(p);
    size_t b = block_of(a, p);
    return (a->gc_collect_table_start[b / 8] >> (b % 8)) & 1;
}

// The result is at least 1, since the embedded first area is counted even when it has no blocks.
size_t area_count() {
    size_t n = 0;
    for (area_t *a = &KO_STATE_MEM(area); a != nullptr; a = a->next) {
        ++n;
    }
    return n;
}

// This asks about the address, not about the object once there: after a freed block has been
// handed out again, an old pointer to it counts as alive. Tests therefore check it before they
// allocate anew.
bool alive(const void *p) {
    return gc_nbytes(p) != 0;
}

// A collection whose only roots, besides the state and the Python stack, are `roots`
// (no machine-stack scan, so nothing is kept by accident).
void collect_roots(std::initializer_list<void *> roots) {
    // The copy gives the roots as one contiguous run of words, and the count passed on is in
    // words, not bytes. The three calls must keep this order: start begins the marking, the roots
    // add to it, and end sweeps whatever is still unmarked.
    std::vector<void *> words(roots);
    gc_collect_start();
    if (!words.empty()) {
        gc_collect_root(words.data(), words.size());
    }
    gc_collect_end();
}

// The state's root words (thread.dict_locals up to the end of the four words from
// vm.vfs_mount_table). Tests start with them cleared, so that nothing left by an earlier test
// keeps blocks alive (the qstr pool chain stays), and put them back afterwards.
char *state_roots_begin() {
    // Start of a raw byte range that runs across fields of the state up to state_roots_end(), so
    // the two functions depend on the order of those fields. Moving either field changes what the
    // tests clear and restore.
    return (char *)&KO_STATE_THREAD(dict_locals);
}
char *state_roots_end() {
    return (char *)&KO_STATE_VM(vfs_mount_table) + 4 * sizeof(void *);
}
std::vector<char> saved_state_roots;

void save_and_clear_state_roots() {
    saved_state_roots.assign(state_roots_begin(), state_roots_end());
    const qstr_pool_t *pools = KO_STATE_VM(last_pool);  // read-only pools, not on the heap
    memset(state_roots_begin(), 0, (size_t)(state_roots_end() - state_roots_begin()));
    KO_STATE_VM(last_pool) = pools;
}

// Must follow save_and_clear_state_roots(), which sets the size of the saved copy. There is one
// copy, so saves cannot be nested.
void restore_state_roots() {
    memcpy(state_roots_begin(), saved_state_roots.data(), saved_state_roots.size());
}

// Test-controlled root hook: the port hook calls it during every full collection.
void (*root_hook)(void);
// Counts calls of the port hook whether or not a root_hook is set. collect_roots() drives the
// collection steps itself and does not pass through the hook.
size_t root_hook_calls;

class GcTest : public HeapFixture {
protected:
    void SetUp() override {
        // Cleared before the heap starts, so that anything the start puts into this range is kept.
        // TearDown goes the other way round: the heap stops first, and then the old words come
        // back.
        save_and_clear_state_roots();
        root_hook = nullptr;
        root_hook_calls = 0;
        HeapFixture::SetUp();
        // These tests count collections themselves.
        gc_set_stress(false);
    }
    void TearDown() override {
        // Dropped before the base teardown, so that a collection during the stop cannot call a
        // test's hook with a stale target.
        root_hook = nullptr;
        HeapFixture::TearDown();
        restore_state_roots();
    }
};

}  // namespace

// Defined outside the unnamed namespace because the collector links to it by name.
void port_gc_collect(void) {
    ++root_hook_calls;
    if (root_hook != nullptr) {
        root_hook();
    }
}

// ---------------------------------------------------------------------------
// Layout.

TEST(GcLayout, AreaTablesAndPoolAsSpecified) {
    alignas(16) static uint8_t mem[20000];
    // Lengths chosen to cover odd and even table sizes, an unaligned end and the case where
    // the rounded-up tables would touch the pool (66 * 3 + 1 bytes).
    const size_t lengths[] = {20000, 8192, 1000, 66 * 3 + 1, 66 * 4 + 1, 130, 67, 8, 1};
    for (size_t len : lengths) {
        SCOPED_TRACE(len);
        // The odd start address shows that the tables need no alignment, while the pool must still
        // begin and end on multiples of 16.
        uint8_t *start = mem + 3;
        uint8_t *end = start + len;
        // The filler makes a table byte that gc_init forgot to clear visible in the loop further
        // down.
        memset(mem, 0xee, sizeof(mem));
        gc_init(start, end);
        const area_t &a = KO_STATE_MEM(area);
        uint8_t *end16 = (uint8_t *)((uintptr_t)end & ~(uintptr_t)15);
        size_t atb = a.gc_alloc_table_byte_len;
        // One ATB byte describes 4 blocks, so it costs 64 pool bytes, itself, and half a byte each
        // of FTB and CTB: 66 bytes or 528 bits. The 1 taken off is the spare byte after the ATB.
        // For length 8192, end16 - start is 8189 and the result is 8188 * 8 / 528 = 124. For
        // lengths 8 and 1 the rounded end falls before start, and the test on it keeps the
        // unsigned difference from wrapping.
        size_t formula = end16 > start ? ((size_t)(end16 - start) - 1) * 8 / 528 : 0;
        // The formula's value, or one less when the FTB/CTB rounding would reach the pool.
        EXPECT_TRUE(atb == formula || atb + 1 == formula);
        // One bit a block, rounded up to whole bytes: 3 ATB bytes mean 12 blocks and so 2 bytes.
        // With an odd ATB length each of the two tables wastes half a byte, which is how the
        // formula can come out one too high.
        size_t ftb = (4 * atb + 7) / 8;
        EXPECT_EQ(a.gc_alloc_table_start, start);
        EXPECT_EQ(a.gc_finaliser_table_start, start + atb + 1);
        EXPECT_EQ(a.gc_collect_table_start, start + atb + 1 + ftb);
        EXPECT_EQ(a.gc_pool_end, end16);
        // The pool is placed backwards from the aligned end, so any bytes left over lie between
        // the tables and the pool.
        EXPECT_EQ(a.gc_pool_start, end16 - 64 * atb);
        EXPECT_EQ((uintptr_t)a.gc_pool_start % 16, 0u);
        if (atb > 0) {
            EXPECT_LE(a.gc_collect_table_start + ftb, a.gc_pool_start);
        }
        for (uint8_t *p = start; end16 > start && p < start + atb + 1 + 2 * ftb; ++p) {
            ASSERT_EQ(*p, 0) << "table byte " << (p - start);
        }
        EXPECT_EQ(a.next, nullptr);
        EXPECT_EQ(a.gc_last_free_atb_index, 0u);
        EXPECT_EQ(a.gc_last_used_block, 0u);
        EXPECT_TRUE(gc_alloc_possible());
        EXPECT_FALSE(gc_is_locked());
        EXPECT_EQ(gc_check(), nullptr);
        if (atb > 0) {
            // Fill the area completely with single blocks: exactly 4A of them fit.
            KO_STATE_MEM(gc_auto_collect_enabled) = 0;
            size_t n = 0;
            // The bound comes first, so the loop stops before asking for a block more than the
            // area holds; such a request could make the heap grow. Nothing roots these blocks, and
            // they stay because automatic collection is off.
            while (n < 4 * atb && gc_alloc(16, 0) != nullptr) {
                ++n;
            }
            EXPECT_EQ(n, 4 * atb);
            EXPECT_EQ(gc_check(), nullptr);
        }
        gc_deinit();
        EXPECT_FALSE(gc_alloc_possible());
    }
}

TEST(GcLayout, ExactFormulaWhenTablesFit) {
    alignas(16) static uint8_t mem[8192];
    gc_init(mem, mem + sizeof(mem));
    // With an aligned start the formula gives 8191 * 8 / 528 = 124. The tables then take 124 + 1 +
    // 62 + 62 = 249 bytes, below the 256 left in front of the 7936-byte pool, so no reduction is
    // needed.
    EXPECT_EQ(KO_STATE_MEM(area).gc_alloc_table_byte_len, (sizeof(mem) - 1) * 8 / 528);
    gc_deinit();
}

// ---------------------------------------------------------------------------
// Allocation.

TEST_F(GcTest, BlockCounts) {
    // Sizes round up to whole 16-byte blocks, so 17 bytes take 2 and 100 bytes take 7. gc_nbytes
    // reports the rounded size, not the one asked for.
    const struct {
        size_t bytes;
        size_t blocks;
    } cases[] = {{1, 1}, {15, 1}, {16, 1}, {17, 2}, {32, 2}, {33, 3}, {100, 7}, {1024, 64}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        void *p = gc_alloc(c.bytes, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((uintptr_t)p % 16, 0u);
        EXPECT_EQ(gc_nbytes(p), c.blocks * 16);
        EXPECT_EQ(kind_of(p), (unsigned)HEAD);
        for (size_t i = 1; i < c.blocks; ++i) {
            EXPECT_EQ(kind_of((uint8_t *)p + 16 * i), (unsigned)TAIL);
        }
        gc_free(p);
        // A freed block reports 0 bytes, which is what alive() is built on.
        EXPECT_EQ(gc_nbytes(p), 0u);
    }
}

TEST_F(GcTest, ZeroByteRequestsReturnNullWithoutRaising) {
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    EXPECT_EQ(gc_realloc(nullptr, 0, true), nullptr);
    // The raising forms must not raise for 0 bytes (a raise would find no handler here).
    EXPECT_EQ(m_malloc(0), nullptr);
    EXPECT_EQ(m_malloc0(0), nullptr);
    EXPECT_EQ(m_malloc_maybe(0), nullptr);
    EXPECT_EQ(m_malloc_without_collect(0), nullptr);
    EXPECT_EQ(m_malloc_maybe_without_collect(0), nullptr);
    void *p = m_malloc(16);
    ASSERT_NE(p, nullptr);
    // Resizing to 0 frees the block and returns null, so null here does not mean that p is still
    // valid.
    EXPECT_EQ(m_realloc(p, 0), nullptr);
    EXPECT_FALSE(alive(p));
}

TEST_F(GcTest, MemoryIsZeroedAndReusedFirstFit) {
    uint8_t *a = (uint8_t *)gc_alloc(48, 0);
    ASSERT_NE(a, nullptr);
    memset(a, 0x5c, 48);
    gc_free(a);
    // 40 bytes take the same three blocks as 48 did, so first fit returns the old address. The
    // loop checks all 48 bytes, including the 8 past the request: stale words there would be
    // scanned as pointers.
    uint8_t *b = (uint8_t *)gc_alloc(40, 0);
    EXPECT_EQ(b, a);
    for (int i = 0; i < 48; ++i) {
        ASSERT_EQ(b[i], 0) << i;
    }
}

TEST_F(GcTest, FlagsSetTheTables) {
    void *scanned = gc_alloc(16, 0);
    void *opaque = gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_SCAN);
    void *fin = gc_alloc(32, GC_ALLOC_FLAG_HAS_FINALISER);
    EXPECT_TRUE(ctb_of(scanned));
    EXPECT_FALSE(ftb_of(scanned));
    EXPECT_FALSE(ctb_of(opaque));
    EXPECT_TRUE(ctb_of(fin));
    EXPECT_TRUE(ftb_of(fin));
    // The first word of a finaliser block is where the object's type goes. It has to be null until
    // the type is stored, so that old contents are not taken for a type.
    EXPECT_EQ(((void **)fin)[0], nullptr);
    gc_free(fin);
    EXPECT_FALSE(ftb_of(fin));
    // A block reused without a finaliser and with scanning has both bits rewritten.
    void *again = gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_SCAN);
    // The single block fits into the first of the two freed ones, so this looks at the same table
    // bits that fin had set.
    EXPECT_EQ(again, fin);
    EXPECT_FALSE(ftb_of(again));
    EXPECT_FALSE(ctb_of(again));
}

TEST_F(GcTest, MLayerFlags) {
    void *a = m_malloc(20);
    void *b = m_malloc_without_collect(20);
    void *c = m_malloc_maybe(20);
    void *d = m_malloc_maybe_without_collect(20);
    EXPECT_TRUE(ctb_of(a));
    EXPECT_FALSE(ctb_of(b));
    EXPECT_TRUE(ctb_of(c));
    EXPECT_FALSE(ctb_of(d));
    // This int merely lends its address as a type pointer. The helpers store that address, and the
    // object with a finaliser must be gone before anything looks inside the type.
    static const int fake_type = 0;
    const ko_obj_type_t *t = (const ko_obj_type_t *)&fake_type;
    ko_obj_base_t *o = (ko_obj_base_t *)ko_obj_malloc_helper(24, t);
    EXPECT_EQ(o->type, t);
    EXPECT_TRUE(ctb_of(o));
    EXPECT_FALSE(ftb_of(o));
    ko_obj_base_t *f = (ko_obj_base_t *)ko_obj_malloc_with_finaliser_helper(24, t);
    EXPECT_EQ(f->type, t);
    EXPECT_TRUE(ftb_of(f));
    // The type is not a real one: drop it before the teardown would finalise it.
    m_free(f);
    EXPECT_FALSE(alive(f));
}

TEST_F(GcTest, FreeIgnoresWhatIsNotALiveAllocation) {
    uint8_t *p = (uint8_t *)gc_alloc(48, 0);
    // In the fresh heap q follows p directly, so a free that ran past the end of p would take q
    // with it.
    uint8_t *q = (uint8_t *)gc_alloc(16, 0);
    static int not_on_heap;
    gc_free(nullptr);
    gc_free(&not_on_heap);
    gc_free(p + 16);  // inside, not the start
    gc_free(p + 4);
    EXPECT_TRUE(alive(p));
    gc_free(p);
    gc_free(p);  // twice
    EXPECT_FALSE(alive(p));
    EXPECT_TRUE(alive(q));
    EXPECT_EQ(gc_check(), nullptr);
}

// The lock counts its depth: after a second gc_lock one gc_unlock leaves the heap locked. While it
// is locked, requests return null and gc_free does nothing, so p has to be freed again after the
// last unlock.
TEST_F(GcTest, LockStopsAllocationAndFree) {
    void *p = gc_alloc(16, 0);
    gc_lock();
    EXPECT_TRUE(gc_is_locked());
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(m_malloc_maybe(16), nullptr);
    EXPECT_EQ(gc_realloc(p, 64, true), nullptr);
    gc_free(p);
    EXPECT_TRUE(alive(p));
    gc_lock();
    gc_unlock();
    EXPECT_TRUE(gc_is_locked());
    gc_unlock();
    EXPECT_FALSE(gc_is_locked());
    EXPECT_NE(gc_alloc(16, 0), nullptr);
    gc_free(p);
    EXPECT_FALSE(alive(p));
}

// A pointer into the middle of a block counts as on the heap, although such a pointer cannot be
// freed and does not retain anything. The address just past the pool does not count.
TEST_F(GcTest, PtrOnHeap) {
    uint8_t *p = (uint8_t *)gc_alloc(16, 0);
    static int outside;
    EXPECT_TRUE(gc_ptr_on_heap(p));
    EXPECT_TRUE(gc_ptr_on_heap(p + 5));
    EXPECT_FALSE(gc_ptr_on_heap(&outside));
    EXPECT_FALSE(gc_ptr_on_heap(KO_STATE_MEM(area).gc_pool_end));
}

// ---------------------------------------------------------------------------
// Marking.

TEST_F(GcTest, OnlyAPointerToTheFirstByteRetains) {
    uint8_t *obj = (uint8_t *)gc_alloc(32, 0);  // two blocks
    // This address is aligned to a block, but the block is a TAIL. Code that holds an allocation
    // has to keep a pointer to its start where the collector looks, because one into its interior
    // does not protect it.
    collect_roots({obj + 16});
    EXPECT_FALSE(alive(obj)) << "a pointer to the second block must not retain";

    obj = (uint8_t *)gc_alloc(32, 0);
    collect_roots({obj + 4});
    EXPECT_FALSE(alive(obj)) << "an unaligned pointer into the first block must not retain";

    obj = (uint8_t *)gc_alloc(32, 0);
    collect_roots({obj});
    EXPECT_TRUE(alive(obj));
    EXPECT_EQ(kind_of(obj), (unsigned)HEAD);  // marks are cleared by the sweep
    EXPECT_EQ(gc_nbytes(obj), 32u);
}

TEST_F(GcTest, ReachabilityFollowsScannedBlocksOnly) {
    void **holder = (void **)gc_alloc(16, 0);
    void **opaque = (void **)gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_SCAN);
    void *child1 = gc_alloc(16, 0);
    void *child2 = gc_alloc(16, 0);
    void *grandchild = gc_alloc(16, 0);
    // With 4-byte pointers a block has four words, so index 3 is the last.
    holder[3] = child1;  // last word of the block is scanned too
    // The opaque block is itself a root and survives, but its contents are not read, so child2 has
    // no reference that counts.
    opaque[0] = child2;
    ((void **)child1)[0] = grandchild;
    collect_roots({holder, opaque});
    EXPECT_TRUE(alive(holder));
    EXPECT_TRUE(alive(opaque));
    EXPECT_TRUE(alive(child1));
    EXPECT_TRUE(alive(grandchild));
    EXPECT_FALSE(alive(child2)) << "an object referenced only from an unscanned block is freed";
}

TEST_F(GcTest, PointersInTailBlocksAreScanned) {
    void **big = (void **)gc_alloc(160, 0);
    void *child = gc_alloc(16, 0);
    big[39] = child;  // the last word of the tenth block
    collect_roots({big});
    EXPECT_TRUE(alive(child));
}

TEST_F(GcTest, CyclesAreCollected) {
    void **a = (void **)gc_alloc(16, 0);
    void **b = (void **)gc_alloc(16, 0);
    a[0] = b;
    b[0] = a;
    collect_roots({a});
    EXPECT_TRUE(alive(a));
    EXPECT_TRUE(alive(b));
    // Once the outside root is gone, the two blocks still point at each other. They are freed
    // because marking starts from the roots, not from a count of references.
    collect_roots({});
    EXPECT_FALSE(alive(a));
    EXPECT_FALSE(alive(b));
}

class GcBigTest : public GcTest {
protected:
    // Room enough that these tests cause no automatic collection. Such a collection would not look
    // inside their std::vector lists and could free blocks still under test. The random test needs
    // at most 300 * 96 + 1200 = 30000 bytes a round, and the chain needs 24000.
    size_t heap_bytes() const override { return 64 * 1024; }
};

TEST_F(GcBigTest, LongChainIsRetained) {
    const size_t n = 1500;
    void **head = nullptr;
    std::vector<void *> nodes;  // not scanned: the list is held only through `head`
    for (size_t i = 0; i < n; ++i) {
        void **node = (void **)gc_alloc(16, 0);
        ASSERT_NE(node, nullptr);
        node[0] = head;
        // An odd number cannot equal the address of a 16-byte block, so this filler word retains
        // nothing by chance. The nodes depend on the link in word 0.
        node[1] = (void *)(uintptr_t)(2 * i + 1);
        head = node;
        nodes.push_back(node);
    }
    // The root is the newest node, and each node leads to the one before it. A marker that
    // recursed once a node would go 1500 levels deep here.
    collect_roots({head});
    for (size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(alive(nodes[i])) << i;
    }
}

TEST_F(GcBigTest, MarkStackOverflowIsRescanned) {
    // One block holding 300 children, each with a grandchild: the 64-entry mark stack
    // overflows while scanning the parent, so the grandchildren of the children that did not
    // fit are reached only by the rescan.
    const size_t n = 300;
    void **parent = (void **)gc_alloc(n * sizeof(void *), 0);
    std::vector<void *> children, grandchildren;
    for (size_t i = 0; i < n; ++i) {
        void **child = (void **)gc_alloc(16, 0);
        void **grandchild = (void **)gc_alloc(32, 0);
        void **great = (void **)gc_alloc(16, 0);
        ASSERT_NE(great, nullptr);
        child[0] = grandchild;
        // Word 5 is byte 20, in the second block of the 32-byte grandchild, so the rescan also has
        // to look into tail blocks to find great.
        grandchild[5] = great;
        parent[i] = child;
        children.push_back(child);
        grandchildren.push_back(grandchild);
        grandchildren.push_back(great);
    }
    // Unreferenced, to show that the rescan after the overflow does not keep more than it should.
    void *garbage = gc_alloc(16, 0);
    collect_roots({parent});
    for (void *p : children) {
        ASSERT_TRUE(alive(p));
    }
    for (void *p : grandchildren) {
        ASSERT_TRUE(alive(p));
    }
    EXPECT_FALSE(alive(garbage));
    // The flag has to be clear again after the collection, or the next one would start out as if
    // its mark stack had already overflowed.
    EXPECT_EQ(KO_STATE_MEM(gc_stack_overflow), 0);
}

namespace {

// The model of marking: the nodes reachable from the rooted ones along the edges.
std::vector<bool> reachable(const std::vector<std::vector<size_t>> &edges, const std::vector<bool> &rooted) {
    std::vector<bool> reach(rooted);
    std::vector<size_t> todo;
    for (size_t i = 0; i < rooted.size(); ++i) {
        if (rooted[i]) {
            todo.push_back(i);
        }
    }
    while (!todo.empty()) {
        size_t i = todo.back();
        todo.pop_back();
        for (size_t j : edges[i]) {
            if (!reach[j]) {
                reach[j] = true;
                todo.push_back(j);
            }
        }
    }
    return reach;
}

}  // namespace

TEST_F(GcBigTest, RandomHeapsSweepExactlyTheUnreachable) {
    // Random allocations of mixed sizes, a random subset referenced from a root block and
    // linked among themselves; after a collection exactly the reachable ones survive.
    std::mt19937 rng(4242);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        const size_t n = 300;
        std::vector<void **> objs(n);
        for (size_t i = 0; i < n; ++i) {
            // Mostly small, some long enough that whole allocation-table words are tails.
            size_t bytes = rng() % 16 == 0 ? 16 * (20 + rng() % 60) : (rng() % 4 == 0) ? 16 + rng() % 80 : 16;
            objs[i] = (void **)gc_alloc(bytes, (rng() % 8 == 0) ? GC_ALLOC_FLAG_DO_NOT_SCAN : 0);
            ASSERT_NE(objs[i], nullptr);
        }
        void **root = (void **)gc_alloc(n * sizeof(void *), 0);
        std::vector<std::vector<size_t>> edges(n);
        std::vector<bool> rooted(n);
        for (size_t i = 0; i < n; ++i) {
            if (rng() % 5 == 0) {
                root[i] = objs[i];
                rooted[i] = true;
            }
            if (ctb_of(objs[i]) && rng() % 2 == 0) {
                size_t j = rng() % n;
                objs[i][0] = objs[j];
                edges[i].push_back(j);
            }
        }
        // The model: reachability from the rooted objects.
        std::vector<bool> reach = reachable(edges, rooted);
        collect_roots({root});
        ASSERT_EQ(gc_check(), nullptr);
        size_t expected_used = gc_nbytes(root);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(alive(objs[i]), (bool)reach[i]) << i;
            expected_used += reach[i] ? gc_nbytes(objs[i]) : 0;
        }
        gc_info_t info;
        gc_info(&info);
        EXPECT_EQ(info.used, expected_used);
        collect_roots({});
        gc_info(&info);
        ASSERT_EQ(info.used, 0u);
        ASSERT_EQ(gc_check(), nullptr);
    }
}

TEST_F(GcTest, DeepGraphsOverflowingTheMarkStackAreMarkedExactly) {
    // Thousands of nodes spread over several areas, each holding a leaf ahead of its links,
    // so that depth-first marking leaves one more entry on the 64-entry mark stack at every
    // level and overflows it again and again, behind and ahead of the rescan's position and
    // in other areas. Exactly the nodes reachable from the first one survive.
    const size_t n = 1500;
    enum Shape { LINK_TO_OLDER, LINK_TO_NEWER, LINK_SHUFFLED, RANDOM_GRAPH };
    std::mt19937 rng(777);
    for (Shape shape : {LINK_TO_OLDER, LINK_TO_NEWER, LINK_SHUFFLED, RANDOM_GRAPH}) {
        SCOPED_TRACE(shape);
        // Without collections while building (nothing here is a root yet), the heap grows by
        // areas instead.
        KO_STATE_MEM(gc_auto_collect_enabled) = 0;
        std::vector<void **> nodes(n), leaves(n);
        std::vector<void *> payloads(n), garbage;
        for (size_t i = 0; i < n; ++i) {
            nodes[i] = (void **)gc_alloc(32, 0);  // two blocks: queued, not scanned at once
            leaves[i] = (void **)gc_alloc(32, 0);  // queued too, ahead of the links
            payloads[i] = gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_SCAN);
            ASSERT_NE(payloads[i], nullptr);
            leaves[i][2] = payloads[i];
            if (rng() % 4 == 0) {
                garbage.push_back(gc_alloc(16, 0));
            }
            nodes[i][0] = leaves[i];
        }
        KO_STATE_MEM(gc_auto_collect_enabled) = 1;
        ASSERT_GT(area_count(), 2u);
        std::vector<size_t> order(n);
        for (size_t i = 0; i < n; ++i) {
            order[i] = shape == LINK_TO_OLDER ? n - 1 - i : i;
        }
        if (shape == LINK_SHUFFLED || shape == RANDOM_GRAPH) {
            std::shuffle(order.begin(), order.end(), rng);
        }
        std::vector<std::vector<size_t>> edges(n);
        for (size_t k = 0; k + 1 < n; ++k) {
            edges[order[k]].push_back(order[k + 1]);
        }
        if (shape == RANDOM_GRAPH) {
            for (size_t i = 0; i < n; ++i) {
                edges[i].clear();
                for (int e = 0; e < 3; ++e) {
                    if (rng() % 3 != 0) {
                        edges[i].push_back(rng() % n);
                    }
                }
            }
        }
        for (size_t i = 0; i < n; ++i) {
            for (size_t e = 0; e < edges[i].size(); ++e) {
                nodes[i][1 + e] = nodes[edges[i][e]];
            }
        }
        std::vector<bool> rooted(n);
        rooted[order[0]] = true;
        std::vector<bool> reach = reachable(edges, rooted);
        if (shape != RANDOM_GRAPH) {
            ASSERT_EQ(std::count(reach.begin(), reach.end(), true), (long)n);
        }
        collect_roots({nodes[order[0]]});
        EXPECT_EQ(KO_STATE_MEM(gc_stack_overflow), 0);
        ASSERT_EQ(gc_check(), nullptr);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(alive(nodes[i]), (bool)reach[i]) << i;
            ASSERT_EQ(alive(leaves[i]), (bool)reach[i]) << i;
            ASSERT_EQ(alive(payloads[i]), (bool)reach[i]) << i;
        }
        for (void *p : garbage) {
            ASSERT_FALSE(alive(p));
        }
        collect_roots({});
        gc_info_t info;
        gc_info(&info);
        ASSERT_EQ(info.used, 0u);
    }
}

// The first run of n free blocks in the first area, read from its allocation table, or
// nullptr: what first fit must choose.
void *first_fit_model(size_t n) {
    const area_t *a = &KO_STATE_MEM(area);
    size_t blocks = a->gc_alloc_table_byte_len * 4;
    size_t run = 0;
    for (size_t b = 0; b < blocks; ++b) {
        unsigned kind = (a->gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3;
        run = kind == FREE ? run + 1 : 0;
        if (run == n) {
            return a->gc_pool_start + (b + 1 - n) * 16;
        }
    }
    return nullptr;
}

TEST_F(GcBigTest, SearchHintsKeepFirstFitUnderFreesAndReallocations) {
    // Mixed sizes from one block to a few hundred, freed and reallocated in random order, so
    // that the search hints are raised by searches and lowered by frees of every length:
    // every allocation must still land on the first run that fits, and the hints must keep
    // their invariants (gc_check measures every free run against them).
    std::mt19937 rng(777);
    std::vector<void *> live;
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        unsigned op = rng() % 10;
        if (op < 5 || live.empty()) {
            size_t n = rng() % 3 == 0 ? 1 : rng() % 4 == 0 ? 20 + rng() % 300 : 2 + rng() % 12;
            void *want = first_fit_model(n);
            if (want == nullptr) {
                continue;  // would collect or grow: not what this test is about
            }
            void *got = gc_alloc(n * 16, GC_ALLOC_FLAG_DO_NOT_SCAN);
            ASSERT_EQ(got, want) << n;
            live.push_back(got);
        } else if (op < 8) {
            size_t i = rng() % live.size();
            gc_free(live[i]);
            live[i] = live.back();
            live.pop_back();
        } else {
            // Shrinking in place frees a tail; growing in place takes the blocks after.
            size_t i = rng() % live.size();
            size_t n = gc_nbytes(live[i]) / 16;
            size_t m = op == 8 ? (n + 1) / 2 : n + 1 + rng() % 8;
            void *p = gc_realloc(live[i], m * 16, false);
            if (p != nullptr) {
                ASSERT_EQ(p, live[i]);
            }
        }
        ASSERT_EQ(gc_check(), nullptr);
    }
}

TEST_F(GcTest, StateRootsAndPythonStackAreRoots) {
    void *in_state = gc_alloc(16, 0);
    void *in_qstr_chunk = gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_SCAN);
    void *in_pystack = gc_alloc(16, 0);
    void *above_pystack_top = gc_alloc(16, 0);
    void *unreferenced = gc_alloc(16, 0);
    KO_STATE_VM(readline_hist)[3] = (const char *)in_state;
    KO_STATE_VM(qstr_last_chunk) = (char *)in_qstr_chunk;
    void **frame = (void **)ko_pystack_alloc(16);
    frame[1] = in_pystack;
    frame[4] = above_pystack_top;  // beyond the used part: not a root
    gc_collect();
    EXPECT_TRUE(alive(in_state));
    EXPECT_TRUE(alive(in_qstr_chunk));
    EXPECT_TRUE(alive(in_pystack));
    ko_pystack_free(frame);
    (void)unreferenced;
    (void)above_pystack_top;
}

namespace {

// Allocates and hides the address, so that no word on the stack points at the block.
KO_NOINLINE uintptr_t hidden_alloc(size_t n) {
    // XOR with the mask gives a word that is not the block's address, and reveal() undoes it with
    // the same XOR. Kept out of line, the function leaves the plain address in a finished frame
    // that wipe_stack() can overwrite.
    return (uintptr_t)gc_alloc(n, 0) ^ 0x5a5a5a50u;
}

void *reveal(uintptr_t h) {
    return (void *)(h ^ 0x5a5a5a50u);
}

// Overwrites 8192 bytes of stack below the caller, where finished calls may have left block
// addresses. The buffer is volatile so that the writes are not dropped, and the function is kept
// out of line so that it gets a frame of its own.
KO_NOINLINE void wipe_stack() {
    volatile uint8_t buf[8192];
    for (size_t i = 0; i < sizeof(buf); ++i) {
        buf[i] = 0;
    }
}

// A plain static lies outside the state and both stacks, so this address does not keep the block
// by itself; the hook has to report it.
void *hook_target;
void mark_hook_target() {
    gc_collect_ptr(hook_target);
}

}  // namespace

TEST_F(GcTest, FullCollectionScansTheMachineStackAndCallsHooks) {
    // Volatile keeps the plain pointer in stack memory, where the scan can find it.
    void *volatile on_stack = gc_alloc(16, 0);
    volatile uintptr_t hidden = hidden_alloc(16);
    volatile uintptr_t hooked = hidden_alloc(16);
    hook_target = reveal(hooked);
    root_hook = mark_hook_target;
    // Has to come after the last use of reveal() and before the collection, because the call may
    // leave the plain address behind.
    wipe_stack();
    size_t before = gc_collection_count();
    gc_collect();
    EXPECT_EQ(gc_collection_count(), before + 1);
    EXPECT_EQ(root_hook_calls, 1u);
    EXPECT_TRUE(alive(on_stack));
    EXPECT_TRUE(alive(reveal(hooked)));
    EXPECT_FALSE(alive(reveal(hidden))) << "the stack scan kept a block nothing points at";
    hook_target = nullptr;
}

// ---------------------------------------------------------------------------
// Growth by areas.

TEST_F(GcTest, GrowsWhenNothingFitsAfterCollecting) {
    // Keep everything reachable from the machine stack, so the collection frees nothing.
    void *objs[1200];
    // Cleared first, because old stack contents in the array would be scanned as pointers.
    memset(objs, 0, sizeof(objs));
    size_t first_blocks = KO_STATE_MEM(area).gc_alloc_table_byte_len * 4;
    size_t used_before = tlsf_heap_used;
    size_t collections = gc_collection_count();
    size_t n = 0;
    while (area_count() == 1) {
        ASSERT_LT(n, KO_ARRAY_SIZE(objs));
        objs[n] = gc_alloc(16, 0);
        ASSERT_NE(objs[n], nullptr);
        memset(objs[n], (int)(n & 0xff), 16);
        ++n;
    }
    // The first area takes first_blocks single blocks, so the next request is the one that
    // collects, finds nothing to free and adds an area.
    EXPECT_EQ(n, first_blocks + 1);
    EXPECT_EQ(gc_collection_count(), collections + 1) << "one collection before growing";
    area_t *extra = KO_STATE_MEM(area).next;
    EXPECT_EQ(area_of(objs[n - 1]), extra);
    EXPECT_GE(extra->gc_alloc_table_byte_len * 4, first_blocks) << "growth at least doubles the heap";
    EXPECT_GT(tlsf_heap_used, used_before);
    for (size_t i = 0; i < n; ++i) {
        // The last byte of each block still has its own number, so neither the collection nor the
        // growth disturbed earlier contents.
        ASSERT_EQ(((uint8_t *)objs[i])[15], (uint8_t)(i & 0xff));
    }
    EXPECT_EQ(gc_check(), nullptr);

    // All dead: the extra area goes back to the outer heap, the first area stays.
    memset(objs, 0, sizeof(objs));
    // With no roots given and no machine-stack scan, all blocks die. An extra area left empty is
    // given back, and tlsf_heap_used returning to its old value shows that its full size was
    // returned.
    collect_roots({});
    EXPECT_EQ(area_count(), 1u);
    EXPECT_EQ(tlsf_heap_used, used_before);
    EXPECT_TRUE(gc_alloc_possible());
    EXPECT_EQ(KO_STATE_MEM(area).gc_alloc_table_byte_len * 4, first_blocks);
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used, 0u);
}

TEST_F(GcTest, WithAutoCollectOffGrowsWithoutCollecting) {
    KO_STATE_MEM(gc_auto_collect_enabled) = 0;
    size_t first_blocks = KO_STATE_MEM(area).gc_alloc_table_byte_len * 4;
    // Fill the first area with garbage nobody refers to.
    volatile uintptr_t first = hidden_alloc(16);
    // Starts at 1 because the hidden block already took one. After the loop the first area is
    // exactly full.
    for (size_t i = 1; i < first_blocks; ++i) {
        ASSERT_NE(gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_SCAN), nullptr);
    }
    size_t collections = gc_collection_count();
    void *p = gc_alloc(16, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gc_collection_count(), collections);
    EXPECT_EQ(area_count(), 2u);
    EXPECT_EQ(area_of(p), KO_STATE_MEM(area).next);
    EXPECT_TRUE(alive(reveal(first))) << "garbage survives: no collection ran";
}

TEST_F(GcTest, LargeAllocationGetsAnAreaOfItsOwn) {
    // 100000 is a multiple of 16, 6250 blocks, so the reported size equals the request. Writing
    // the last byte below checks that the new area really reaches that far.
    uint8_t *big = (uint8_t *)gc_alloc(100000, 0);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(gc_nbytes(big), 100000u);
    EXPECT_EQ(area_count(), 2u);
    big[99999] = 1;
    EXPECT_EQ(gc_check(), nullptr);
}

TEST_F(GcTest, AllocationBeyondTheOuterHeapFails) {
    size_t used = tlsf_heap_used;
    EXPECT_EQ(gc_alloc(16 * 1024 * 1024, 0), nullptr);
    EXPECT_EQ(m_malloc_maybe(16 * 1024 * 1024), nullptr);
    // Sizes near the top of the range must not wrap to something small. Adding 15 to (size_t)-1 to
    // round it up would give 14, and so 0 blocks. (size_t)-20 survives that addition and tests the
    // later step, where the room for the tables is added.
    EXPECT_EQ(gc_alloc((size_t)-1, 0), nullptr);
    EXPECT_EQ(gc_alloc((size_t)-20, 0), nullptr);
    EXPECT_EQ(area_count(), 1u);
    EXPECT_EQ(tlsf_heap_used, used);
}

class GcTinyFirstAreaTest : public GcTest {
protected:
    // Eight bytes leave no room for tables and a block, so the first area is empty. Doubling an
    // empty heap gives nothing, so the size of the new area has to come from the request.
    size_t heap_bytes() const override { return 8; }
};

TEST_F(GcTinyFirstAreaTest, AnAreaWithoutBlocksStillGrows) {
    EXPECT_EQ(KO_STATE_MEM(area).gc_alloc_table_byte_len, 0u);
    EXPECT_TRUE(gc_alloc_possible());
    void *p = gc_alloc(16, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(area_count(), 2u);
}

// ---------------------------------------------------------------------------
// Reallocation.

TEST_F(GcTest, ReallocGrowsInPlaceZeroingOnlyTheNewBytes) {
    uint8_t *a = (uint8_t *)gc_alloc(32, 0);
    uint8_t *b = (uint8_t *)gc_alloc(48, 0);
    // The rest of the test depends on b lying directly behind a: once b is freed, a can take two
    // of its three blocks without moving. The 0xbb filler shows whether the added blocks are
    // cleared.
    ASSERT_EQ(b, a + 32);
    memset(a, 0xaa, 32);
    memset(b, 0xbb, 48);
    gc_free(b);
    uint8_t *r = (uint8_t *)gc_realloc(a, 64, false);
    ASSERT_EQ(r, a);
    EXPECT_EQ(gc_nbytes(r), 64u);
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(r[i], 0xaa) << i;
    }
    for (int i = 32; i < 64; ++i) {
        ASSERT_EQ(r[i], 0) << i;
    }
    // The area's mark for the last used block must reach the fourth block of a, index + 3. Growing
    // in place has to raise it just as an allocation does.
    EXPECT_GE(KO_STATE_MEM(area).gc_last_used_block, block_of(&KO_STATE_MEM(area), a) + 3);
    EXPECT_EQ(gc_realloc(r, 60, true), r) << "same block count";
}

TEST_F(GcTest, ReallocShrinksAndFreesTheTail) {
    uint8_t *a = (uint8_t *)gc_alloc(64, 0);
    void *after = gc_alloc(16, 0);
    ASSERT_EQ(after, a + 64);
    EXPECT_EQ(gc_realloc(a, 16, false), a);
    EXPECT_EQ(gc_nbytes(a), 16u);
    // Three blocks are now free between a and after, an exact fit for the 48-byte request below.
    // That request also shows that the search for free blocks starts early enough to see them.
    EXPECT_EQ(kind_of(a + 16), (unsigned)FREE);
    // The freed blocks are found again by first fit.
    EXPECT_EQ(gc_alloc(48, 0), a + 16);
    EXPECT_EQ(gc_check(), nullptr);
}

TEST_F(GcTest, ReallocMovesKeepingContentsAndFlags) {
    const unsigned flag_sets[] = {0, GC_ALLOC_FLAG_DO_NOT_SCAN, GC_ALLOC_FLAG_HAS_FINALISER};
    for (unsigned flags : flag_sets) {
        SCOPED_TRACE(flags);
        uint8_t *a = (uint8_t *)gc_alloc(16, flags);
        // The blocker occupies the block behind a, so growth in place is impossible and the two
        // calls differ in whether a move is allowed.
        void *blocker = gc_alloc(16, 0);
        ASSERT_EQ(blocker, a + 16);
        memset(a, 0x77, 16);
        EXPECT_EQ(gc_realloc(a, 48, false), nullptr) << "no room and moving not allowed";
        EXPECT_TRUE(alive(a));
        // The move copies the old 16 bytes, clears the rest and frees the old block. The scan and
        // finaliser bits have to go along; otherwise the moved object would lose its children or
        // its finaliser.
        uint8_t *r = (uint8_t *)gc_realloc(a, 48, true);
        ASSERT_NE(r, nullptr);
        EXPECT_NE(r, a);
        EXPECT_FALSE(alive(a));
        EXPECT_EQ(gc_nbytes(r), 48u);
        for (int i = 0; i < 16; ++i) {
            ASSERT_EQ(r[i], 0x77);
        }
        for (int i = 16; i < 48; ++i) {
            ASSERT_EQ(r[i], 0);
        }
        EXPECT_EQ(ctb_of(r), (flags & GC_ALLOC_FLAG_DO_NOT_SCAN) == 0);
        EXPECT_EQ(ftb_of(r), (flags & GC_ALLOC_FLAG_HAS_FINALISER) != 0);
        // The fake finaliser object has type word 0x77777777: drop it without finalising.
        gc_free(r);
        gc_free(blocker);
    }
}

TEST_F(GcTest, ReallocEdgeCases) {
    // Reallocating null is a plain allocation of a scanned block. Pointers that are not the start
    // of a live allocation give null and change nothing.
    void *p = gc_realloc(nullptr, 20, true);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(ctb_of(p));
    EXPECT_EQ(gc_nbytes(p), 32u);
    static int outside;
    EXPECT_EQ(gc_realloc(&outside, 32, true), nullptr);
    EXPECT_EQ(gc_realloc((uint8_t *)p + 16, 64, true), nullptr);
    EXPECT_EQ(gc_realloc(p, 0, true), nullptr);
    EXPECT_FALSE(alive(p));
}

TEST_F(GcTest, ReallocUpToTheEndOfTheArea) {
    size_t blocks = KO_STATE_MEM(area).gc_alloc_table_byte_len * 4;
    void *p = gc_alloc(16, 0);
    // In an empty area p is block 0, so it can grow over the whole pool. One byte more needs a
    // block past the end, and the failed call leaves the size as it was.
    EXPECT_EQ(gc_realloc(p, blocks * 16, false), p);
    EXPECT_EQ(gc_realloc(p, blocks * 16 + 1, false), nullptr);
    EXPECT_EQ(gc_nbytes(p), blocks * 16);
    EXPECT_EQ(gc_check(), nullptr);
}

// ---------------------------------------------------------------------------
// Statistics.

TEST_F(GcTest, InfoNumbers) {
    gc_info_t info;
    gc_info(&info);
    size_t total = KO_STATE_MEM(area).gc_alloc_table_byte_len * 4 * 16;
    EXPECT_EQ(info.total, total);
    EXPECT_EQ(info.used, 0u);
    EXPECT_EQ(info.free, total);
    // The figures mix units: total, used and free are bytes, while max_free and max_block are
    // counts of blocks.
    EXPECT_EQ(info.max_free, total / 16);
    EXPECT_EQ(info.num_1block, 0u);
    EXPECT_EQ(info.max_block, 0u);
    EXPECT_EQ(info.max_new_split, port_heap_get_largest_free_size());
    EXPECT_GT(info.max_new_split, 200000u);

    void *one[3];
    for (auto &p : one) {
        p = gc_alloc(10, 0);
    }
    void *two_a = gc_alloc(32, 0);
    // 17 bytes already take two blocks, so this one counts as a 2-block like two_a.
    void *two_b = gc_alloc(17, 0);
    void *five = gc_alloc(80, 0);
    gc_info(&info);
    EXPECT_EQ(info.used, (3 + 2 + 2 + 5) * 16u);
    EXPECT_EQ(info.free, total - info.used);
    EXPECT_EQ(info.num_1block, 3u);
    EXPECT_EQ(info.num_2block, 2u);
    EXPECT_EQ(info.max_block, 5u);
    // The 12 used blocks lie together at the start, which leaves one run of all the others.
    // Freeing two_a later opens a gap of 2 blocks, shorter than that run, so this figure does not
    // change.
    EXPECT_EQ(info.max_free, total / 16 - 12);

    gc_free(two_a);
    gc_info(&info);
    EXPECT_EQ(info.num_2block, 1u);
    EXPECT_EQ(info.used, (3 + 2 + 5) * 16u);
    EXPECT_EQ(info.max_free, total / 16 - 12);
    (void)two_b;
    (void)five;
}

namespace {

void append_to_string(void *data, const char *str, size_t len) {
    ((std::string *)data)->append(str, len);
}

}  // namespace

TEST_F(GcTest, DumpInfoPrintsTheFigures) {
    gc_alloc(16, 0);
    gc_alloc(32, 0);
    gc_alloc(48, 0);
    gc_info_t info;
    // Taken before the dump, so printing must not allocate or the two sets of figures would
    // differ. The 96 bytes used are 1 + 2 + 3 blocks.
    gc_info(&info);
    std::string out;
    ko_print_t print = {&out, append_to_string};
    gc_dump_info(&print);
    char expected[300];
    snprintf(expected, sizeof(expected),
             "GC: total: %u, used: 96, free: %u, max new split: %u\n"
             " No. of 1-blocks: 1, 2-blocks: 1, max blk sz: 3, max free sz: %u\n",
             (unsigned)info.total, (unsigned)info.free, (unsigned)info.max_new_split, (unsigned)info.max_free);
    EXPECT_EQ(out, expected);
}

// ---------------------------------------------------------------------------
// Start and end of a heap.

TEST_F(GcTest, DeinitReturnsExtraAreasAndForbidsAllocation) {
    size_t used = tlsf_heap_used;
    void *big = gc_alloc(50000, 0);
    ASSERT_NE(big, nullptr);
    EXPECT_GT(tlsf_heap_used, used);
    gc_deinit();
    // gc_deinit gives back the extra area alone. The first area belongs to the host and is still
    // counted until host_heap_stop.
    EXPECT_EQ(tlsf_heap_used, used);
    EXPECT_FALSE(gc_alloc_possible());
    EXPECT_FALSE(gc_ptr_on_heap(big));
    EXPECT_EQ(KO_STATE_MEM(gc_last_free_area), nullptr);
    gc_collect();  // nothing to do, must not crash
    gc_deinit();   // twice is harmless
    // Start again so the fixture's teardown has a heap to stop.
    host_heap_stop();
    ASSERT_TRUE(host_heap_start(0, 0));
}

// The table length of a first area of `bytes` bytes from where it starts.
static size_t first_area_atb(size_t bytes) {
    // The allocation table sits at the very start of an area, so its address is the area's start.
    // The heap must be running when this is called.
    uint8_t *start = KO_STATE_MEM(area).gc_alloc_table_start;
    uint8_t *end = (uint8_t *)((uintptr_t)(start + bytes) & ~(uintptr_t)15);
    // The same 66 bytes for each table byte as in the layout test: 64 of pool, 1 of ATB and 1
    // shared by FTB and CTB, after taking off the spare byte.
    return (size_t)(end - start - 1) / 66;
}

// Uses no fixture because it starts and stops the heap itself. The arguments are the Python stack
// size and then the heap size, and 0 selects the default for either.
TEST(GcHeapStart, DefaultAndChosenSizes) {
    size_t used_before = tlsf_heap_used;
    ASSERT_TRUE(host_heap_start(0, 0));
    EXPECT_EQ(ko_pystack_limit(), HOST_PYSTACK_DEFAULT);
    EXPECT_EQ(KO_STATE_MEM(area).gc_alloc_table_byte_len, first_area_atb(HOST_HEAP_START_DEFAULT));
    EXPECT_NE(KO_STATE_THREAD(stack_top), nullptr);
    host_heap_stop();
    EXPECT_EQ(tlsf_heap_used, used_before);
    ASSERT_TRUE(host_heap_start(4096, 20000));
    EXPECT_EQ(ko_pystack_limit(), 4096u);
    EXPECT_EQ(KO_STATE_MEM(area).gc_alloc_table_byte_len, first_area_atb(20000));
    host_heap_stop();
    EXPECT_EQ(tlsf_heap_used, used_before);
}

// ---------------------------------------------------------------------------
// Debug aids.

TEST_F(GcTest, StressCollectsBeforeEveryAllocation) {
    // Not the first block: the pool's start address is a value the collector's own frames
    // hold, which would keep that block alive.
    void *volatile first = gc_alloc(16, 0);
    // Volatile, so the address is not recomputed early and held in a register meanwhile.
    volatile uintptr_t garbage = hidden_alloc(16);
    void *volatile kept = gc_alloc(16, 0);
    wipe_stack();
    gc_set_stress(true);
    EXPECT_TRUE(gc_stress_enabled());
    size_t before = gc_collection_count();
    void *volatile p = gc_alloc(16, 0);
    // First fit hands out the garbage's block again only if the collection freed it.
    EXPECT_EQ(p, reveal(garbage));
    // p sits in a volatile on the stack, so the collection before this request must keep it, and q
    // has to get another block.
    void *volatile q = gc_alloc(16, 0);
    EXPECT_EQ(gc_collection_count(), before + 2);
    EXPECT_TRUE(alive(first));
    EXPECT_TRUE(alive(kept));
    EXPECT_TRUE(alive(p));
    EXPECT_TRUE(alive(q));
    gc_set_stress(false);
    gc_alloc(16, 0);
    EXPECT_EQ(gc_collection_count(), before + 2);
}

TEST_F(GcTest, FailAfterCountsRequests) {
    // The count is one-shot: the third request fails, and the fourth succeeds because the setting
    // is then used up. A count of 0 switches it off.
    gc_fail_after(3);
    void *a = gc_alloc(16, 0);
    void *b = gc_alloc(16, 0);
    void *c = gc_alloc(16, 0);
    void *d = gc_alloc(16, 0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    // Growing reallocations are requests; shrinking ones and 0-byte ones are not.
    gc_fail_after(1);
    EXPECT_EQ(gc_realloc(d, 16, true), d);
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    EXPECT_EQ(gc_realloc(d, 64, true), nullptr);
    EXPECT_EQ(gc_nbytes(d), 16u);
    gc_fail_after(1);
    // b lies behind a, so this resize has to move and makes an allocation inside. The failure ends
    // the call and is used up, so the same call succeeds on the next line.
    EXPECT_EQ(gc_realloc(a, 64, true), nullptr) << "a moving realloc fails once, not twice";
    EXPECT_NE(gc_realloc(a, 64, true), nullptr);
}

namespace {

// A small workload on the _maybe forms: a list of nodes that grow and move. Returns false
// as soon as an allocation fails, leaving whatever was built so far.
bool workload(void **root) {
    void **list = (void **)m_malloc_maybe(4 * sizeof(void *));
    if (list == nullptr) {
        return false;
    }
    *root = list;
    size_t cap = 4;
    for (size_t i = 0; i < 40; ++i) {
        // The list doubles at i = 4, 8, 16 and 32, ending with room for 64 entries.
        if (i == cap) {
            // On failure the old list is still valid and *root still points to it, so everything
            // built so far remains reachable for the caller's check.
            void **grown = (void **)m_realloc_maybe(list, 2 * cap * sizeof(void *), true);
            if (grown == nullptr) {
                return false;
            }
            list = grown;
            *root = list;
            cap *= 2;
        }
        void *node = (i % 3 == 0) ? m_malloc_maybe_without_collect(24 + i) : m_malloc_maybe(16);
        if (node == nullptr) {
            return false;
        }
        list[i] = node;
    }
    return true;
}

}  // namespace

TEST_F(GcTest, EveryInjectedFailureLeavesTheHeapConsistent) {
    bool completed = false;
    // A full run makes 45 requests: the list, 4 enlargements and 40 nodes. The first n that lets
    // it finish is therefore 46, and the limit of 60 leaves room for that.
    for (size_t n = 1; n < 60; ++n) {
        SCOPED_TRACE(n);
        void *root = nullptr;
        gc_fail_after(n);
        bool done = workload(&root);
        // Switched off at once, so that a count not yet used up cannot fail a request made after
        // the workload.
        gc_fail_after(0);
        ASSERT_EQ(gc_check(), nullptr);
        collect_roots({root});
        ASSERT_EQ(gc_check(), nullptr);
        if (done) {
            completed = true;
            break;
        }
        collect_roots({});
        gc_info_t info;
        gc_info(&info);
        // Any block still in use with no roots is a leak from the failed run, and it would also
        // spoil the next round.
        ASSERT_EQ(info.used, 0u);
    }
    EXPECT_TRUE(completed) << "the workload never ran to its end";
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(GcTest, SanitizedBuildReportsUseOfCollectedBlocks) {
    // In this style the child process runs the test program afresh instead of going on from a
    // fork, which is more reliable when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    volatile uint8_t *freed = (volatile uint8_t *)gc_alloc(32, 0);
    gc_free((void *)freed);
    // Byte 17 lies in the second block, so the whole allocation has to be poisoned, not just its
    // head. The write happens in the child, and the parent's heap stays as it was.
    EXPECT_DEATH(freed[17] = 1, "use-after-poison");
    volatile uint8_t *swept = (volatile uint8_t *)gc_alloc(32, 0);
    swept[0] = 1;
    collect_roots({});
    EXPECT_DEATH(swept[0] = 2, "use-after-poison");
    // A block handed out again is usable.
    EXPECT_EQ(gc_alloc(32, 0), (void *)swept);
    swept[31] = 3;
}
#endif

// ---------------------------------------------------------------------------
// The Python stack.

TEST_F(GcTest, PystackBumpsAndReleases) {
    EXPECT_EQ(ko_pystack_limit(), HOST_PYSTACK_DEFAULT);
    EXPECT_EQ(ko_pystack_usage(), 0u);
    // Sizes are rounded up: 5 takes 8 bytes, and resizing the top to 30 makes it 32, so usage goes
    // 8, 24, 40.
    uint8_t *a = (uint8_t *)ko_pystack_alloc(5);
    uint8_t *b = (uint8_t *)ko_pystack_alloc(16);
    EXPECT_EQ(b, a + 8);
    EXPECT_EQ(ko_pystack_usage(), 24u);
    EXPECT_EQ(ko_pystack_realloc_top(b, 30), b);
    EXPECT_EQ(ko_pystack_usage(), 40u);
    // A request for 0 bytes returns the current top and does not move it.
    uint8_t *c = (uint8_t *)ko_pystack_alloc(0);
    EXPECT_EQ(c, a + 40);
    // Freeing b releases everything from b upwards, c included, and leaves the 8 bytes of a.
    // Frames therefore have to be released in reverse order, or together through the lowest one.
    ko_pystack_free(b);
    EXPECT_EQ(ko_pystack_usage(), 8u);
    // The whole remaining room can be taken exactly.
    void *rest = ko_pystack_alloc(HOST_PYSTACK_DEFAULT - 8);
    EXPECT_EQ(ko_pystack_usage(), HOST_PYSTACK_DEFAULT);
    ko_pystack_free(a);
    EXPECT_EQ(ko_pystack_usage(), 0u);
    (void)rest;
}

// Raising and finalising.

namespace {

// Runs fn and describes what it raised as "Type: first argument" (the argument as text), or
// "(no exception)".
std::string raised_message(void (*fn)(void)) {
    nlr_buf_t nlr;
    // nlr_push returns 0 when the handler is set, and returns a second time with a nonzero value
    // when fn raises. nlr_pop belongs to the normal path alone, because a raise has already
    // removed the handler.
    if (nlr_push(&nlr) == 0) {
        fn();
        nlr_pop();
        return "(no exception)";
    }
    ko_obj_t exc = KO_OBJ_FROM_PTR(nlr.ret_val);
    ko_obj_exception_t *native = ko_obj_exception_get_native(exc);
    std::string out = qstr_str(native->base.type->name);
    if (native->args != nullptr && native->args->len > 0) {
        ko_obj_t arg = native->args->items[0];
        out += ": ";
        // The suffix tells a message held as an interned name from a string object, so a test can
        // see which kind the raise carried.
        if (KO_OBJ_IS_QSTR(arg)) {
            out += qstr_str(KO_OBJ_QSTR_VALUE(arg));
            out += " (interned)";
        } else {
            size_t len;
            const char *data = ko_obj_str_get_data(arg, &len);
            out.append(data, len);
        }
    }
    return out;
}

}  // namespace

TEST_F(GcTest, PystackExhaustionRaisesRuntimeError) {
    void *a = ko_pystack_alloc(HOST_PYSTACK_DEFAULT - 16);
    EXPECT_EQ(raised_message([] { ko_pystack_alloc(17); }), "RuntimeError: pystack exhausted (interned)");
    // The failed request must not have moved the top. Of the 16 bytes left, 17 do not fit and 16
    // do.
    EXPECT_EQ(ko_pystack_usage(), HOST_PYSTACK_DEFAULT - 16);
    // A size near the top of the range would wrap when rounded up or added to the current top, and
    // could then pass as a small request.
    EXPECT_EQ(raised_message([] { ko_pystack_alloc((size_t)-4); }), "RuntimeError: pystack exhausted (interned)");
    EXPECT_EQ(raised_message([] { ko_pystack_alloc(16); }), "(no exception)");
    ko_pystack_free(a);
}

TEST_F(GcTest, MallocFailureRaisesMemoryError) {
    EXPECT_EQ(raised_message([] { m_malloc(16 * 1024 * 1024); }),
              "MemoryError: memory allocation failed, allocating 16777216 bytes");
    EXPECT_EQ(raised_message([] {
                  void *p = m_malloc(16);
                  // The message names the new total size asked for, 8 * 1024 * 1024 = 8388608, not
                  // the increase over the old 16 bytes.
                  m_realloc(p, 8 * 1024 * 1024);
              }),
              "MemoryError: memory allocation failed, allocating 8388608 bytes");
    // With the heap locked the message lives in the state's static buffer.
    gc_lock();
    EXPECT_EQ(raised_message([] { m_malloc(16); }), "MemoryError: memory allocation failed, heap is locked");
    // The object helper has to raise before it stores the type, since with a locked heap there is
    // no block to store it in.
    EXPECT_EQ(raised_message([] { ko_obj_malloc_helper(16, &ko_type_object); }),
              "MemoryError: memory allocation failed, heap is locked");
    gc_unlock();
    EXPECT_EQ(gc_check(), nullptr);
}

namespace {

// Held outside the function because a local changed after nlr_push may have lost its value once a
// raise jumps back. The test reads the list from here.
void *failure_root;

// Builds a growing list with the raising forms, the nth request failing. Returns true if
// it raised, and then checks that what it raised is a MemoryError.
bool raising_workload(size_t n) {
    failure_root = nullptr;
    gc_fail_after(n);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        void **list = (void **)m_malloc(4 * sizeof(void *));
        failure_root = list;
        for (size_t i = 0; i < 40; ++i) {
            // True for i = 4, 8, 16 and 32, the points where the list is full. At i = 8 the
            // entries 0 to 7 are taken and the list grows to 16.
            if (i >= 4 && (i & (i - 1)) == 0) {
                list = (void **)m_realloc(list, 2 * i * sizeof(void *));
                failure_root = list;
            }
            list[i] = (i % 3 == 0) ? m_malloc_without_collect(24 + i) : m_malloc(16);
        }
        nlr_pop();
        gc_fail_after(0);
        return false;
    }
    gc_fail_after(0);
    // The injected failure is used up by the request it hit, so building the exception is not
    // failed a second time.
    EXPECT_TRUE(ko_obj_exception_match(KO_OBJ_FROM_PTR(nlr.ret_val), &ko_type_MemoryError));
    return true;
}

}  // namespace

TEST_F(GcTest, InjectedFailuresRaiseOnlyMemoryError) {
    bool completed = false;
    for (size_t n = 1; n < 60 && !completed; ++n) {
        SCOPED_TRACE(n);
        completed = !raising_workload(n);
        ASSERT_EQ(gc_check(), nullptr);
        // The partly built list is held first, to check a collection that keeps it; the next one
        // without roots empties the heap for the following n.
        collect_roots({failure_root});
        ASSERT_EQ(gc_check(), nullptr);
        collect_roots({});
    }
    EXPECT_TRUE(completed);
}

namespace {

int del_calls;
ko_obj_t del_raises(ko_obj_t self) {
    ++del_calls;
    ko_raise_msg(&ko_type_ValueError, KO_ERROR_TEXT("generator raised StopIteration"));
}
// What the allocating finaliser caught: the exception's type and its message, if it kept one.
std::string del_caught;
ko_obj_t del_allocates(ko_obj_t self) {
    ++del_calls;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        m_malloc(16);
        nlr_pop();
        del_caught = "(no exception)";
    } else {
        ko_obj_exception_t *exc = ko_obj_exception_get_native(KO_OBJ_FROM_PTR(nlr.ret_val));
        del_caught = qstr_str(exc->base.type->name);
        if (exc->args != nullptr && exc->args->len > 0 && ko_obj_is_str(exc->args->items[0])) {
            size_t len;
            const char *data = ko_obj_str_get_data(exc->args->items[0], &len);
            del_caught += ": ";
            del_caught.append(data, len);
        }
        nlr_jump(nlr.ret_val);  // and let it escape from the finaliser
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(del_raises_obj, del_raises);
KO_DEFINE_CONST_FUN_OBJ_1(del_allocates_obj, del_allocates);
const ko_rom_map_elem_t raises_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___del__), KO_ROM_PTR(&del_raises_obj)},
};
const ko_rom_map_elem_t allocates_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___del__), KO_ROM_PTR(&del_allocates_obj)},
};
KO_DEFINE_CONST_DICT(raises_locals_dict, raises_locals_table);
KO_DEFINE_CONST_DICT(allocates_locals_dict, allocates_locals_table);
KO_DEFINE_CONST_OBJ_TYPE(test_type_del_raises, KO_QSTR_object, KO_TYPE_FLAG_NONE, locals_dict, (ko_obj_dict_t *)&raises_locals_dict);
KO_DEFINE_CONST_OBJ_TYPE(test_type_del_allocates, KO_QSTR_object, KO_TYPE_FLAG_NONE, locals_dict,
                         (ko_obj_dict_t *)&allocates_locals_dict);

}  // namespace

// Output of fn on the console (the host buffers standard output).
std::string console_output_of(void (*fn)(void)) {
    // Flushed before the capture so that earlier output stays out of it, and again after fn so
    // that its buffered text arrives before the capture ends.
    host_stdout_flush();
    testing::internal::CaptureStdout();
    fn();
    host_stdout_flush();
    return testing::internal::GetCapturedStdout();
}

TEST_F(GcTest, FinaliserThatRaisesIsPrintedAndCollectionCompletes) {
    del_calls = 0;
    void *a = ko_obj_malloc_with_finaliser_helper(16, &test_type_del_raises);
    // With two such objects, an exception escaping from the first finaliser must not keep the
    // second from running or stop the sweep.
    void *b = ko_obj_malloc_with_finaliser_helper(16, &test_type_del_raises);
    void *plain = gc_alloc(16, 0);
    std::string out = console_output_of([] { collect_roots({}); });
    EXPECT_EQ(del_calls, 2);
    // Both printed, though the heap is locked meanwhile.
    size_t first = out.find("ValueError");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("ValueError", first + 1), std::string::npos) << out;
    EXPECT_FALSE(alive(a));
    EXPECT_FALSE(alive(b));
    EXPECT_FALSE(alive(plain));
    // The raise leaves the finaliser by a jump, and the lock held around it must still be
    // released.
    EXPECT_FALSE(gc_is_locked());
    EXPECT_EQ(gc_check(), nullptr);
    collect_roots({});
    EXPECT_EQ(del_calls, 2) << "a finaliser runs once";
}

TEST_F(GcTest, FinaliserThatAllocatesGetsMemoryError) {
    del_calls = 0;
    del_caught.clear();
    void *obj = ko_obj_malloc_with_finaliser_helper(16, &test_type_del_allocates);
    std::string out = console_output_of([] { collect_roots({}); });
    EXPECT_EQ(del_calls, 1);
    EXPECT_EQ(del_caught, "MemoryError: memory allocation failed, heap is locked");
    EXPECT_NE(out.find("MemoryError"), std::string::npos) << out;
    EXPECT_FALSE(alive(obj));
    EXPECT_FALSE(gc_is_locked());
    EXPECT_NE(gc_alloc(16, 0), nullptr);
}

TEST_F(GcTest, ReachableObjectsAreNotFinalised) {
    del_calls = 0;
    void *obj = ko_obj_malloc_with_finaliser_helper(16, &test_type_del_raises);
    collect_roots({obj});
    EXPECT_EQ(del_calls, 0);
    // Surviving a collection must not clear the bit, or the finaliser would be missed when the
    // object dies later.
    EXPECT_TRUE(ftb_of(obj));
    console_output_of([] { collect_roots({}); });
    EXPECT_EQ(del_calls, 1);
}

TEST_F(GcTest, DeinitRunsEveryFinaliser) {
    del_calls = 0;
    KO_STATE_VM(readline_hist)[0] = (const char *)ko_obj_malloc_with_finaliser_helper(16, &test_type_del_raises);
    void **volatile big = (void **)gc_alloc(40000, 0);  // in an extra area
    ASSERT_EQ(area_count(), 2u);
    big[0] = ko_obj_malloc_with_finaliser_helper(16, &test_type_del_raises);
    std::string out = console_output_of([] { gc_deinit(); });
    EXPECT_EQ(del_calls, 2) << out;
    KO_STATE_VM(readline_hist)[0] = nullptr;
    host_heap_stop();
    ASSERT_TRUE(host_heap_start(0, 0));
}
