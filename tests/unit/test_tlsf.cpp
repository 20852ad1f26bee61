// The outer heap: the segregated-fit allocator checked against a model, and the port layer
// over it (region choice, platform-log messages, fallback to the platform malloc).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ports/host/host_heap.h"
#include "py/port_heap.h"
#include "shared/tlsf/tlsf.h"

namespace {

// Runs the tlsf allocator directly over a static arena, then through port_malloc, port_realloc and
// port_free. Each Tlsf test builds a fresh control structure at the start of the same arena, so
// pointers from an earlier test are dead by then. The tests judge the heap from outside:
// tlsf_check returns null when the structure is sound, and a pool walk counts blocks, which shows
// whether freed neighbours merged. The port tests set up a region first and then call
// host_heap_reinit_outer to build the heap on it, with a fixture that captures the log and puts
// the defaults back.
alignas(16) uint8_t arena[512 * 1024];

// Sums over one pool walk. `total` includes the per-block overhead, while `largest_free` is the
// usable size alone.
struct WalkStats {
    size_t blocks = 0;
    size_t free_blocks = 0;
    size_t largest_free = 0;
    size_t total = 0;
};

void walk_counter(void *ptr, size_t size, bool used, void *user) {
    WalkStats *s = (WalkStats *)user;
    ++s->blocks;
    // The walker reports usable bytes, so the header cost is added for each block to account for
    // the pool's memory.
    s->total += size + tlsf_alloc_overhead();
    if (!used) {
        ++s->free_blocks;
        if (size > s->largest_free) {
            s->largest_free = size;
        }
    }
}

// Covers only the pool that tlsf_get_pool returns; blocks in a pool joined by tlsf_add_pool are
// not counted.
WalkStats walk(tlsf_t t) {
    WalkStats s;
    tlsf_walk_pool(tlsf_get_pool(t), walk_counter, &s);
    return s;
}

}  // namespace

TEST(Tlsf, CreateAllocateAndFree) {
    tlsf_t t = tlsf_create_with_pool(arena, 64 * 1024);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tlsf_check(t), nullptr);
    WalkStats s = walk(t);
    EXPECT_EQ(s.blocks, 1u);
    EXPECT_EQ(s.free_blocks, 1u);
    // With a single block, the subtraction cancels the overhead walk_counter added. What is left,
    // block size plus control structure plus pool overhead, must fill the 65536 bytes exactly.
    EXPECT_EQ(s.total + tlsf_size() + tlsf_pool_overhead() - tlsf_alloc_overhead(), 64u * 1024);
    size_t initial_largest = tlsf_largest_request(t);
    EXPECT_EQ(initial_largest, tlsf_fit_size(s.largest_free));

    // Sizes sit on and beside alignment and power-of-two edges, such as 7, 8, 9 and 127, 128, 129,
    // where rounding and size classes change.
    const size_t sizes[] = {1, 7, 8, 9, 100, 127, 128, 129, 1000, 4096};
    std::vector<void *> ptrs;
    for (size_t n : sizes) {
        void *p = tlsf_malloc(t, n);
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ((uintptr_t)p % TLSF_ALIGN, 0u);
        EXPECT_GE(tlsf_block_size(p), n);
        // Bounds the waste: rounding up and the minimum block size must add less than 2 *
        // TLSF_ALIGN + 8 bytes.
        EXPECT_LT(tlsf_block_size(p), n + 2 * TLSF_ALIGN + 8);
        // Writing all n requested bytes would damage a neighbour's header if the block were too
        // short, and the check after the loop would see it.
        memset(p, 0xab, n);
        ptrs.push_back(p);
    }
    EXPECT_EQ(tlsf_check(t), nullptr);
    for (void *p : ptrs) {
        tlsf_free(t, p);
        EXPECT_EQ(tlsf_check(t), nullptr);
    }
    s = walk(t);
    EXPECT_EQ(s.blocks, 1u) << "freeing everything merges back into one block";
    EXPECT_EQ(tlsf_largest_request(t), initial_largest);
}

TEST(Tlsf, RejectedRequests) {
    tlsf_t t = tlsf_create_with_pool(arena, 4096);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tlsf_malloc(t, 0), nullptr);
    EXPECT_EQ(tlsf_malloc(t, 8192), nullptr);
    // Rounding this size up to the alignment would wrap to a tiny number, so it must be refused
    // before that arithmetic counts.
    EXPECT_EQ(tlsf_malloc(t, (size_t)-1), nullptr);
    EXPECT_EQ(tlsf_malloc(t, (size_t)1 << TLSF_FL_MAX), nullptr);
    // Uses the same memory as the live `t`. The refusal must come before anything is written, or
    // the final tlsf_check would find a broken structure.
    EXPECT_EQ(tlsf_create_with_pool(arena, 16), nullptr);
    tlsf_free(t, nullptr);
    EXPECT_EQ(tlsf_check(t), nullptr);
}

TEST(Tlsf, FreeMergesWithBothNeighboursAndIgnoresRepeats) {
    tlsf_t t = tlsf_create_with_pool(arena, 8192);
    void *a = tlsf_malloc(t, 100);
    void *b = tlsf_malloc(t, 100);
    void *c = tlsf_malloc(t, 100);
    void *d = tlsf_malloc(t, 100);
    // Four used blocks and the free remainder of the pool.
    EXPECT_EQ(walk(t).blocks, 5u);
    tlsf_free(t, b);
    tlsf_free(t, b);  // ignored
    // The hole left by b and the remainder at the end; a and c are still in use, so b has nothing
    // to merge with.
    EXPECT_EQ(walk(t).free_blocks, 2u);
    tlsf_free(t, c);  // merges with b
    EXPECT_EQ(walk(t).blocks, 4u);
    EXPECT_EQ(tlsf_check(t), nullptr);
    // The merged hole is found for a request that needs both.
    void *bc = tlsf_malloc(t, 200);
    // The merged block starts where b did, as c was absorbed into its lower neighbour. The search
    // prefers this close fit to the larger remainder.
    EXPECT_EQ(bc, b);
    tlsf_free(t, bc);
    tlsf_free(t, a);
    // d now has free space on both sides, so this one call joins the left hole, d and the
    // remainder into a single block.
    tlsf_free(t, d);
    EXPECT_EQ(walk(t).blocks, 1u);
    EXPECT_EQ(tlsf_check(t), nullptr);
}

TEST(Tlsf, ReallocShrinksGrowsInPlaceAndMoves) {
    tlsf_t t = tlsf_create_with_pool(arena, 8192);
    uint8_t *a = (uint8_t *)tlsf_malloc(t, 256);
    // Placed right behind a, so a can later grow only within its original 256 bytes.
    uint8_t *b = (uint8_t *)tlsf_malloc(t, 256);
    for (int i = 0; i < 256; ++i) {
        a[i] = (uint8_t)i;
    }
    // Shrink in place: the tail becomes a free block.
    EXPECT_EQ(tlsf_realloc(t, a, 64), a);
    EXPECT_EQ(tlsf_block_size(a), 64u);
    // The cut-off tail of a, and the remainder behind b.
    EXPECT_EQ(walk(t).free_blocks, 2u);
    // Grow back into the freed tail.
    EXPECT_EQ(tlsf_realloc(t, a, 200), a);
    // Only 64 bytes are compared, because the shrink gave up the contents of everything beyond
    // them.
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(a[i], (uint8_t)i);
    }
    // b is in the way: growing further moves the block and keeps its contents.
    uint8_t *m = (uint8_t *)tlsf_realloc(t, a, 1000);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m, a);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(m[i], (uint8_t)i);
    }
    // Too big: NULL, the block intact.
    EXPECT_EQ(tlsf_realloc(t, m, 100000), nullptr);
    EXPECT_EQ(m[10], 10);
    // A null pointer makes realloc act as malloc, so size 0 gives null and 16 gives a block. Size
    // 0 on a real block frees it, and the single-block walk below would fail if `fresh` were still
    // held.
    EXPECT_EQ(tlsf_realloc(t, nullptr, 0), nullptr);
    void *fresh = tlsf_realloc(t, nullptr, 16);
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(tlsf_realloc(t, fresh, 0), nullptr);
    tlsf_free(t, m);
    tlsf_free(t, b);
    EXPECT_EQ(walk(t).blocks, 1u);
    EXPECT_EQ(tlsf_check(t), nullptr);
}

TEST(Tlsf, FitSizeIsAlwaysServedAndClose) {
    // A pool whose only free block has `block` bytes serves tlsf_fit_size(block).
    for (size_t bytes = tlsf_size() + 40; bytes < 300000; bytes = bytes * 9 / 8 + 8) {
        SCOPED_TRACE(bytes);
        tlsf_t t = tlsf_create_with_pool(arena, bytes);
        ASSERT_NE(t, nullptr);
        size_t block = walk(t).largest_free;
        size_t fit = tlsf_fit_size(block);
        EXPECT_EQ(tlsf_largest_request(t), fit);
        EXPECT_LE(fit, block);
        // A request is rounded up to the next class boundary before the search, so one as large as
        // the block itself could miss it. The loss may be at most one second-level step plus
        // alignment.
        EXPECT_GE(fit, block - block / TLSF_SL_COUNT - TLSF_ALIGN);
        EXPECT_NE(tlsf_malloc(t, fit), nullptr);
    }
}

TEST(Tlsf, LargestRequestFollowsFragmentation) {
    tlsf_t t = tlsf_create_with_pool(arena, 100000);
    std::vector<void *> ptrs;
    // Sizes run from 1000 to 2443 and add up to 68860 bytes, which leaves a free remainder in the
    // pool.
    for (int i = 0; i < 40; ++i) {
        ptrs.push_back(tlsf_malloc(t, 1000 + 37 * i));
    }
    // Frees indexes 0, 3 and so on up to 39. No two are adjacent, so the holes stay apart, except
    // that the last block joins the remainder behind it.
    for (size_t i = 0; i < ptrs.size(); i += 3) {
        tlsf_free(t, ptrs[i]);
    }
    size_t largest = tlsf_largest_request(t);
    EXPECT_EQ(largest, tlsf_fit_size(walk(t).largest_free));
    void *p = tlsf_malloc(t, largest);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(tlsf_check(t), nullptr);
}

TEST(Tlsf, SecondPool) {
    tlsf_t t = tlsf_create_with_pool(arena, 4096);
    tlsf_pool_t second = tlsf_add_pool(t, arena + 8192, 65536);
    ASSERT_NE(second, nullptr);
    // Too big for the 4096-byte first pool, so it can only come from the second one.
    void *p = tlsf_malloc(t, 30000);
    ASSERT_NE(p, nullptr);
    EXPECT_GE((uint8_t *)p, arena + 8192);
    EXPECT_EQ(tlsf_check_pool(second), nullptr);
    tlsf_free(t, p);
    EXPECT_EQ(tlsf_check(t), nullptr);
    EXPECT_EQ(tlsf_add_pool(t, arena + 100000, 8), nullptr);
}

// Mirrors each allocator call in `live` and compares the two. About half of the operations
// allocate, three in ten free and two in ten reallocate; the fixed seed repeats the same sequence
// on each run with the same library.
TEST(Tlsf, RandomSequenceAgainstModel) {
    const size_t pool_bytes = 256 * 1024;
    tlsf_t t = tlsf_create_with_pool(arena, pool_bytes);
    ASSERT_NE(t, nullptr);
    size_t initial_largest = tlsf_largest_request(t);
    const uint8_t *lo = arena;
    const uint8_t *hi = arena + pool_bytes;

    struct Live {
        size_t size;
        uint8_t fill;
    };
    std::map<uintptr_t, Live> live;  // address -> requested size and fill byte
    std::mt19937 rng(12345);
    // Picks one of four ranges with equal chance, so small blocks are common while sizes up to
    // 40000 still exhaust the pool.
    auto rand_size = [&rng]() -> size_t {
        switch (rng() % 4) {
            case 0: return 1 + rng() % 16;
            case 1: return 1 + rng() % 256;
            case 2: return 1 + rng() % 4096;
            default: return 1 + rng() % 40000;
        }
    };
    auto check_contents = [](uintptr_t addr, const Live &l) {
        const uint8_t *p = (const uint8_t *)addr;
        for (size_t i = 0; i < l.size; ++i) {
            if (p[i] != l.fill) {
                return false;
            }
        }
        return true;
    };
    // The new block must lie in the pool and overlap no live block.
    auto check_placement = [&](uintptr_t addr, size_t size) {
        if ((const uint8_t *)addr < lo || (const uint8_t *)addr + size > hi || addr % TLSF_ALIGN != 0) {
            return false;
        }
        auto next = live.lower_bound(addr);
        if (next != live.end() && next->first < addr + size) {
            return false;
        }
        if (next != live.begin()) {
            auto prev = std::prev(next);
            if (prev->first + prev->second.size > addr) {
                return false;
            }
        }
        return true;
    };
    // Needs a non-empty `live`, since the remainder by its size would otherwise divide by zero.
    // The loop takes the allocation branch whenever the map is empty.
    auto pick = [&]() {
        auto it = live.begin();
        std::advance(it, rng() % live.size());
        return it;
    };

    size_t failures = 0;
    for (int op = 0; op < 20000; ++op) {
        unsigned kind = rng() % 10;
        if (kind < 5 || live.empty()) {
            size_t size = rand_size();
            void *p = tlsf_malloc(t, size);
            if (p == nullptr) {
                // A full pool is an expected outcome, so it is counted and not treated as an
                // error.
                ++failures;
                continue;
            }
            ASSERT_TRUE(check_placement((uintptr_t)p, size)) << "op " << op;
            ASSERT_GE(tlsf_block_size(p), size);
            uint8_t fill = (uint8_t)rng();
            memset(p, fill, size);
            live[(uintptr_t)p] = {size, fill};
        } else if (kind < 8) {
            auto it = pick();
            ASSERT_TRUE(check_contents(it->first, it->second)) << "op " << op;
            tlsf_free(t, (void *)it->first);
            live.erase(it);
        } else {
            auto it = pick();
            uintptr_t old = it->first;
            Live l = it->second;
            ASSERT_TRUE(check_contents(old, l)) << "op " << op;
            size_t size = rand_size();
            void *p = tlsf_realloc(t, (void *)old, size);
            if (p == nullptr) {
                ++failures;
                ASSERT_TRUE(check_contents(old, l)) << "a failed realloc keeps the block, op " << op;
                continue;
            }
            // The old entry must go before the placement check: a block resized in place would
            // otherwise collide with its own record.
            live.erase(it);
            ASSERT_TRUE(check_placement((uintptr_t)p, size)) << "op " << op;
            // Only the smaller of the two sizes survives: going from 4096 to 100 bytes compares
            // 100, and growing from 100 to 4096 also compares 100.
            Live kept = {size < l.size ? size : l.size, l.fill};
            ASSERT_TRUE(check_contents((uintptr_t)p, kept)) << "realloc keeps the contents, op " << op;
            uint8_t fill = (uint8_t)rng();
            memset(p, fill, size);
            live[(uintptr_t)p] = {size, fill};
        }
        if (op % 200 == 0) {
            ASSERT_EQ(tlsf_check(t), nullptr) << "op " << op;
        }
    }
    EXPECT_GT(failures, 0u) << "the sequence should also reach a full pool";
    for (auto &kv : live) {
        ASSERT_TRUE(check_contents(kv.first, kv.second));
        tlsf_free(t, (void *)kv.first);
    }
    EXPECT_EQ(tlsf_check(t), nullptr);
    // One block and the original largest request show that 20000 operations left no lost or
    // unmerged memory.
    EXPECT_EQ(walk(t).blocks, 1u);
    EXPECT_EQ(tlsf_largest_request(t), initial_largest);
}

// ---------------------------------------------------------------------------
// The port layer.

namespace {

std::string log_text;
// Appends, so a test that compares the whole text also proves that no second message was logged.
void capture_log(const char *text, void *ctx) {
    log_text += text;
}

class PortHeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_text.clear();
        host_set_platform_log(capture_log, nullptr);
    }
    // The log is unhooked first so that the reinit does not write to log_text. The region settings
    // are restored before the reinit, which builds the heap from them.
    void TearDown() override {
        host_set_platform_log(nullptr, nullptr);
        host_heap_set_region(nullptr, nullptr);
        host_heap_set_region_size(HOST_HEAP_REGION_DEFAULT);
        host_heap_reinit_outer();
    }
};

alignas(16) uint8_t small_region[8192];

}  // namespace

TEST_F(PortHeapTest, InitLogsAndServesFromTheRegion) {
    host_heap_reinit_outer();
    void *start;
    void *end;
    port_heap_region(&start, &end);
    EXPECT_EQ((uint8_t *)end - (uint8_t *)start, (ptrdiff_t)HOST_HEAP_REGION_DEFAULT);
    char expected[100];
    snprintf(expected, sizeof(expected), "Init heap at %p - %p with size %d\n", start, end,
             (int)HOST_HEAP_REGION_DEFAULT);
    EXPECT_EQ(log_text, expected);

    EXPECT_EQ(tlsf_heap_used, 0u);
    size_t largest = port_heap_get_largest_free_size();
    // Allows a sixteenth for size-class rounding and 4096 bytes for the allocator's own
    // structures.
    EXPECT_GT(largest, HOST_HEAP_REGION_DEFAULT - HOST_HEAP_REGION_DEFAULT / 16 - 4096);
    void *p = port_malloc(1000, false);
    ASSERT_NE(p, nullptr);
    EXPECT_GE((uint8_t *)p, (uint8_t *)start);
    EXPECT_LT((uint8_t *)p, (uint8_t *)end);
    // The counter tracks the real block size, which can exceed the 1000 bytes asked for.
    EXPECT_EQ(tlsf_heap_used, tlsf_block_size(p));
    void *q = port_realloc(p, 3000, false);
    ASSERT_NE(q, nullptr);
    // The old block's size must have been taken off again, whether or not the block moved.
    EXPECT_EQ(tlsf_heap_used, tlsf_block_size(q));
    void *big = port_malloc(largest, false);
    EXPECT_NE(big, nullptr);
    EXPECT_GE((uint8_t *)big, (uint8_t *)start);
    port_free(big);
    port_free(q);
    port_free(nullptr);
    EXPECT_EQ(tlsf_heap_used, 0u);
}

TEST_F(PortHeapTest, LargerRegionCanBeChosen) {
    EXPECT_FALSE(host_heap_set_region_size(HOST_HEAP_REGION_MAX + 1));
    EXPECT_TRUE(host_heap_set_region_size(HOST_HEAP_REGION_MAX));
    host_heap_reinit_outer();
    EXPECT_GT(port_heap_get_largest_free_size(), (size_t)3 * 1024 * 1024);
    void *p = port_malloc(3 * 1024 * 1024, false);
    ASSERT_NE(p, nullptr);
    // Blocks from the platform malloc are not counted, so this also proves that the pool served
    // the request.
    EXPECT_EQ(tlsf_heap_used, tlsf_block_size(p));
    port_free(p);
}

TEST_F(PortHeapTest, SmallRegionIsSkipped) {
    host_heap_set_region(small_region, small_region + 1000);
    host_heap_reinit_outer();
    EXPECT_EQ(log_text, "Skipping region because the linker filled it up.\n");
    // With no pool in place, the port layer reports this fixed figure.
    EXPECT_EQ(port_heap_get_largest_free_size(), 65536u);
    void *p = port_malloc(100, false);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p >= (void *)small_region && p < (void *)(small_region + sizeof(small_region)));
    p = port_realloc(p, 200, false);
    ASSERT_NE(p, nullptr);
    port_free(p);
    EXPECT_EQ(tlsf_heap_used, 0u);
}

TEST_F(PortHeapTest, RegionHoldingThePlatformMallocIsSkipped) {
    // A region spanning nearly the whole address space certainly holds the probe. No pool is
    // made over it, so none of it is ever written.
    host_heap_set_region((void *)0x1000, (void *)0xfffff000);
    host_heap_reinit_outer();
    EXPECT_EQ(log_text, "Skipping region because Zephyr malloc is within bounds\n");
    EXPECT_EQ(port_heap_get_largest_free_size(), 65536u);
    void *p = port_malloc(64, false);
    ASSERT_NE(p, nullptr);
    memset(p, 1, 64);
    port_free(p);
    EXPECT_EQ(tlsf_heap_used, 0u);
}

TEST_F(PortHeapTest, FallbackBlocksGoBackToThePlatform) {
    host_heap_set_region(small_region, small_region + sizeof(small_region));
    host_heap_reinit_outer();
    auto in_region = [](void *p) {
        return p >= (void *)small_region && p < (void *)(small_region + sizeof(small_region));
    };
    void *pool_block = port_malloc(4000, false);
    ASSERT_TRUE(in_region(pool_block));
    size_t used = tlsf_heap_used;
    // The pool cannot serve this: the platform malloc does, and takes it back.
    void *fallback = port_malloc(6000, false);
    ASSERT_NE(fallback, nullptr);
    EXPECT_FALSE(in_region(fallback));
    // An unchanged counter confirms that the fallback block is kept out of the pool's accounts.
    EXPECT_EQ(tlsf_heap_used, used);
    memset(fallback, 2, 6000);
    // Both this call and the free must recognise a block the pool does not own and hand it to the
    // platform.
    fallback = port_realloc(fallback, 7000, false);
    ASSERT_NE(fallback, nullptr);
    port_free(fallback);
    // The allocator's control structure sits at the start of the region: still sound.
    EXPECT_EQ(tlsf_check((tlsf_t)(void *)small_region), nullptr);
    // A pool block that must grow beyond the pool moves to the platform allocator.
    memset(pool_block, 3, 4000);
    void *moved = port_realloc(pool_block, 9000, false);
    ASSERT_NE(moved, nullptr);
    EXPECT_FALSE(in_region(moved));
    // The last byte of the old block, so the copy covered all 4000 bytes.
    EXPECT_EQ(((uint8_t *)moved)[3999], 3);
    // The move must also release the old pool block.
    EXPECT_EQ(tlsf_heap_used, 0u);
    port_free(moved);
    EXPECT_EQ(port_realloc(port_malloc(10, false), 0, false), nullptr);
    EXPECT_EQ(tlsf_heap_used, 0u);
}
