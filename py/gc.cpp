// The garbage-collected heap.
//
// Invariants of an area (a ko_state_mem_area_t describing [start, end)):
// - Layout: the allocation table (ATB, A bytes, 2 bits a block, block b in bits 2(b%4) and
//   2(b%4)+1 of byte b/4), one zero gap byte, the finaliser table (FTB) and the collect
//   table (CTB), ceil(4A/8) bytes each (block b is bit b%8 of byte b/8), spare bytes, then
//   the pool of 4A blocks of 16 bytes ending exactly at end (rounded down to 16), so the
//   pool start is 16-byte aligned.
// - Every allocation is one HEAD block followed by zero or more TAIL blocks. MARK appears
//   only while a collection runs (bit 0 of gc_lock_depth set): a reachable HEAD.
// - FTB bits are set only on HEAD (or MARK) blocks. CTB bits of free blocks are stale and
//   meaningless; they are written on every allocation.
// - No free block lies before ATB byte gc_last_free_atb_index, and no block after
//   gc_last_used_block is in use.
// - No run of run_class_length[k] or more free blocks starts before ATB byte
//   max(gc_run_hint[0..k]) (a run long enough for class k is long enough for every smaller
//   class, so a hint holds for the classes above it too: a search raises one entry, not all
//   the larger ones). They let a search for many blocks skip the smaller
//   holes that first fit would only pass over, so the block chosen is still the first fit;
//   without them, building ever longer strings rescans the same holes for every allocation.
//   The last search of each class is remembered too (gc_run_last_n/_pos): a request at
//   least as long may start where that search found its run.
// - No area before gc_last_free_area has a free block.
// - Extra areas carry their record at their own start; they come from port_malloc and go
//   back with port_free when a sweep leaves them empty. The first area's record lives in
//   the global state and is never returned.
//
// The collector is conservative: any word that is 16-byte aligned and points at a HEAD
// block keeps that allocation alive; a pointer into the middle of an allocation does not.

#include "py/gc.h"

#include <cstring>

#include "py/exception.h"
#include "py/hal.h"
#include "py/nlr.h"
#include "py/port_heap.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"

#define BYTES_PER_BLOCK (KO_GC_BLOCK_BYTES)
#define WORDS_PER_BLOCK (BYTES_PER_BLOCK / sizeof(uintptr_t))
#define BLOCKS_PER_ATB (4)
#define BLOCKS_PER_FTB (8)

#define AT_FREE (0)
#define AT_HEAD (1)
#define AT_TAIL (2)
#define AT_MARK (3)

// Bit 0 of the lock depth: a collection is running. gc_lock counts in steps of 2 above it.
#define GC_LOCK_COLLECTING (1)
#define GC_LOCK_STEP (2)

typedef ko_state_mem_area_t area_t;

// In sanitized builds free blocks are poisoned, so that any access to a collected object (a
// root the scan missed, a use after free) is reported where it happens.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

static_assert(sizeof(area_t) == 44 + 3 * sizeof(((area_t *)nullptr)->gc_run_hint),
              "the growth formula assumes a 44-byte area record plus the run hints and their bounds");

// Run-length classes: every length from 2 to 32 blocks, then lengths growing by a quarter,
// up to the largest heap the hints can describe.
struct run_classes_t {
    uint32_t length[KO_GC_RUN_HINTS];
};
static constexpr run_classes_t make_run_classes() {
    run_classes_t c{};
    uint32_t len = 2;
    for (size_t k = 0; k < KO_GC_RUN_HINTS; ++k) {
        c.length[k] = len;
        len = len < 32 ? len + 1 : (len * 5 + 3) / 4;
    }
    return c;
}
static constexpr run_classes_t run_classes = make_run_classes();

// The largest run class whose length is at most n, or -1 for n < 2.
static inline int run_class_at_most(size_t n) {
    if (n < 2) {
        return -1;
    }
    if (n <= 32) {
        return (int)n - 2;
    }
    int k = 30;
    while (k + 1 < KO_GC_RUN_HINTS && run_classes.length[k + 1] <= n) {
        ++k;
    }
    return k;
}

// A first-fit search for n blocks found no run of n free blocks starting before ATB byte
// `index`: raise the hints of the classes of n blocks or more (stopping where a hint is
// already that high, as every later one is too), and remember the search in its class.
static inline void raise_run_hints(area_t *area, size_t n, size_t index) {
    int k = n <= 2 ? 0 : run_class_at_most(n - 1) + 1;
    bool raised = false;
    if (k < KO_GC_RUN_HINTS && area->gc_run_hint[k] < index) {
        area->gc_run_hint[k] = (uint32_t)index;
        if ((uint32_t)k >= area->gc_run_hint_classes) {
            area->gc_run_hint_classes = (uint32_t)k + 1;
        }
        raised = true;
    }
    int c = run_class_at_most(n);
    if (c >= 0) {
        area->gc_run_last_n[c] = (uint32_t)n;
        area->gc_run_last_pos[c] = (uint32_t)index;
        if ((uint32_t)c >= area->gc_run_hint_classes) {
            area->gc_run_hint_classes = (uint32_t)c + 1;
        }
        raised = true;
    }
    if (raised && area->gc_run_hint_top < index) {
        area->gc_run_hint_top = (uint32_t)index;
    }
}

// The first ATB byte where a run of class k may start.
static inline size_t run_hint(const area_t *area, int k) {
    uint32_t hint = 0;
    for (int j = 0; j <= k; ++j) {
        hint = area->gc_run_hint[j] > hint ? area->gc_run_hint[j] : hint;
    }
    return hint;
}

static void clear_run_hints(area_t *area) {
    memset(area->gc_run_hint, 0, sizeof(area->gc_run_hint));
    memset(area->gc_run_last_n, 0, sizeof(area->gc_run_last_n));
    memset(area->gc_run_last_pos, 0, sizeof(area->gc_run_last_pos));
    area->gc_run_hint_top = 0;
    area->gc_run_hint_classes = 0;
}

// True if none of the 16 blocks described by the four ATB bytes at p is free.
static inline bool atb_word_full(const uint8_t *p) {
    uint32_t w;
    memcpy(&w, p, sizeof(w));
    return (~w & (~w >> 1) & 0x55555555u) == 0;
}


// ---------------------------------------------------------------------------
// Debug aids: collect before every allocation; make the nth allocation request fail.

static bool gc_stress;
static size_t gc_fail_countdown;
static size_t gc_collections;

void gc_set_stress(bool on) {
    gc_stress = on;
}

bool gc_stress_enabled(void) {
    return gc_stress;
}

void gc_fail_after(size_t n) {
    gc_fail_countdown = n;
}

size_t gc_collection_count(void) {
    return gc_collections;
}

static size_t gc_sweeps;

size_t gc_sweep_count(void) {
    return gc_sweeps;
}

// True if this allocation request is the one chosen to fail.
static inline bool injected_failure(void) {
    if (KO_LIKELY(gc_fail_countdown == 0)) {
        return false;
    }
    return --gc_fail_countdown == 0;
}

// ---------------------------------------------------------------------------
// Table access.

static inline size_t area_blocks(const area_t *area) {
    return area->gc_alloc_table_byte_len * BLOCKS_PER_ATB;
}

static inline unsigned atb_get(const area_t *area, size_t block) {
    return (area->gc_alloc_table_start[block / BLOCKS_PER_ATB] >> (2 * (block % BLOCKS_PER_ATB))) & 3;
}

static inline void atb_set(area_t *area, size_t block, unsigned kind) {
    uint8_t *byte = &area->gc_alloc_table_start[block / BLOCKS_PER_ATB];
    unsigned shift = 2 * (block % BLOCKS_PER_ATB);
    *byte = (uint8_t)((*byte & ~(3u << shift)) | (kind << shift));
}

// Sets blocks [from, to) to one kind, a whole ATB byte at a time where it can.
static void atb_set_run(area_t *area, size_t from, size_t to, unsigned kind) {
    while (from < to && from % BLOCKS_PER_ATB != 0) {
        atb_set(area, from++, kind);
    }
    size_t whole_bytes = (to - from) / BLOCKS_PER_ATB;
    if (whole_bytes != 0) {
        memset(&area->gc_alloc_table_start[from / BLOCKS_PER_ATB], (int)(kind * 0x55), whole_bytes);
        from += whole_bytes * BLOCKS_PER_ATB;
    }
    while (from < to) {
        atb_set(area, from++, kind);
    }
}

static inline bool bit_get(const uint8_t *table, size_t block) {
    return (table[block / 8] >> (block % 8)) & 1;
}

static inline void bit_set(uint8_t *table, size_t block) {
    table[block / 8] |= (uint8_t)(1u << (block % 8));
}

static inline void bit_clear(uint8_t *table, size_t block) {
    table[block / 8] &= (uint8_t)~(1u << (block % 8));
}

static inline void *block_ptr(const area_t *area, size_t block) {
    return area->gc_pool_start + block * BYTES_PER_BLOCK;
}

static inline size_t ptr_block(const area_t *area, const void *ptr) {
    return (size_t)((const uint8_t *)ptr - area->gc_pool_start) / BYTES_PER_BLOCK;
}

// The area that answered the last address lookup: the words a collection scans mostly
// point into the same (largest) area. Reset to the first area whenever an area goes away.
static area_t *last_found_area;

// The area whose pool holds this address, or null. Heap pointers are block aligned.
static inline area_t *area_of_block_ptr(uintptr_t p) {
    // Zero words (empty slots, unset fields, hashes not computed yet) are common in what a
    // collection scans: they fail here rather than after a walk over the areas.
    if ((p & (BYTES_PER_BLOCK - 1)) != 0 || p == 0) {
        return nullptr;
    }
    area_t *last = last_found_area;
    if (last != nullptr && p >= (uintptr_t)last->gc_pool_start && p < (uintptr_t)last->gc_pool_end) {
        return last;
    }
    for (area_t *area = &KO_STATE_MEM(area); area != nullptr; area = area->next) {
        if (p >= (uintptr_t)area->gc_pool_start && p < (uintptr_t)area->gc_pool_end) {
            last_found_area = area;
            return area;
        }
    }
    return nullptr;
}

// Blocks of the allocation whose HEAD is `block` (the HEAD and its TAILs).
static size_t allocation_blocks(const area_t *area, size_t block) {
    size_t n_total = area_blocks(area);
    size_t b = block + 1;
    while (b < n_total && b % BLOCKS_PER_ATB != 0) {
        if (atb_get(area, b) != AT_TAIL) {
            return b - block;
        }
        ++b;
    }
    // The inside of a long allocation: whole bytes of four TAIL blocks.
    const uint8_t *atb = area->gc_alloc_table_start;
    while (b + BLOCKS_PER_ATB <= n_total && atb[b / BLOCKS_PER_ATB] == 0xaa) {
        b += BLOCKS_PER_ATB;
    }
    while (b < n_total && atb_get(area, b) == AT_TAIL) {
        ++b;
    }
    return b - block;
}

static inline size_t ftb_len(size_t atb_len) {
    return (atb_len * BLOCKS_PER_ATB + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB;
}

// ---------------------------------------------------------------------------
// Areas.

// Lays out an area over [start, end): tables at start, pool ending at end.
static void area_setup(area_t *area, uint8_t *start, uint8_t *end) {
    end = (uint8_t *)((uintptr_t)end & ~(uintptr_t)(BYTES_PER_BLOCK - 1));
    // Too small for anything (end rounded down below start): an empty pool at end.
    size_t len = end > start ? (size_t)(end - start) : 0;
    // 528 bits (8 of ATB, 4 of FTB, 4 of CTB, 512 of pool) per ATB byte, after the gap byte.
    size_t atb_len = len > 0 ? (len - 1) / 66 : 0;
    // With an odd table length the rounded-up FTB and CTB can take one byte more than the
    // formula allows; give up one ATB byte rather than overlap the pool.
    while (atb_len > 0 && start + atb_len + 1 + 2 * ftb_len(atb_len) > end - atb_len * BLOCKS_PER_ATB * BYTES_PER_BLOCK) {
        --atb_len;
    }
    size_t tables = atb_len + 1 + 2 * ftb_len(atb_len);
    if (tables > len) {
        tables = len;
    }
    memset(start, 0, tables);
    area->next = nullptr;
    area->gc_alloc_table_start = start;
    area->gc_alloc_table_byte_len = atb_len;
    area->gc_finaliser_table_start = start + atb_len + 1;
    area->gc_collect_table_start = area->gc_finaliser_table_start + ftb_len(atb_len);
    area->gc_pool_end = end;
    area->gc_pool_start = end - atb_len * BLOCKS_PER_ATB * BYTES_PER_BLOCK;
    area->gc_last_free_atb_index = 0;
    area->gc_last_used_block = 0;
    clear_run_hints(area);
    POISON(area->gc_pool_start, (size_t)(area->gc_pool_end - area->gc_pool_start));
}

// Makes an area's memory ordinary again before it is handed back.
static void area_release_memory(area_t *area, void *start) {
    if (area->gc_pool_end > (uint8_t *)start) {
        UNPOISON(start, (size_t)(area->gc_pool_end - (uint8_t *)start));
    }
}

void gc_init(void *start, void *end) {
    last_found_area = nullptr;
    area_setup(&KO_STATE_MEM(area), (uint8_t *)start, (uint8_t *)end);
    KO_STATE_THREAD(gc_lock_depth) = 0;
    KO_STATE_MEM(gc_stack_overflow) = 0;
    KO_STATE_MEM(gc_last_free_area) = &KO_STATE_MEM(area);
    KO_STATE_MEM(gc_auto_collect_enabled) = 1;
}

void gc_add(void *start, void *end) {
    uint8_t *s = (uint8_t *)KO_ALIGN_UP((uintptr_t)start, alignof(area_t));
    if ((uint8_t *)end < s || (size_t)((uint8_t *)end - s) < sizeof(area_t)) {
        return;
    }
    area_t *area = (area_t *)s;
    area_setup(area, s + sizeof(area_t), (uint8_t *)end);
    area_t *last = &KO_STATE_MEM(area);
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = area;
}

// Bytes to ask the outer heap for so that an added area holds at least m blocks.
static size_t heap_size_for_blocks(size_t m) {
    if (m > SIZE_MAX / (2 * BYTES_PER_BLOCK)) {
        return SIZE_MAX;
    }
    m = KO_ALIGN_UP(m, BLOCKS_PER_ATB);
    size_t size = BYTES_PER_BLOCK * m + 68 + (sizeof(area_t) - 36) + m / 4 + 2 * ((m + 7) / 8);
    return size & ~(size_t)(BYTES_PER_BLOCK - 1);
}

size_t gc_get_max_new_split(void) {
    return port_heap_get_largest_free_size();
}

static size_t growth_target_bytes;

void gc_set_growth_target(size_t bytes) {
    growth_target_bytes = bytes;
}

// Adds an area big enough for n_blocks that at least doubles the heap when the outer heap
// allows. False if the outer heap cannot supply it. (Growing towards the growth target keeps
// to doubling too: areas of sizes that halve fit an outer heap better than one large block.)
static bool add_area_for(size_t n_blocks) {
    size_t needed = heap_size_for_blocks(n_blocks);
    size_t avail = gc_get_max_new_split();
    if (needed > avail) {
        return false;
    }
    size_t all_blocks = 0;
    for (area_t *area = &KO_STATE_MEM(area); area != nullptr; area = area->next) {
        all_blocks += area_blocks(area);
    }
    size_t total = heap_size_for_blocks(all_blocks);
    size_t to_alloc = needed > total ? needed : total;
    if (to_alloc > avail) {
        to_alloc = avail;
    }
    void *mem = port_malloc(to_alloc, false);
    if (mem == nullptr) {
        return false;
    }
    gc_add(mem, (uint8_t *)mem + to_alloc);
    return true;
}

// ---------------------------------------------------------------------------
// Allocation.

// Blocks in use and blocks in all areas after the last sweep, for the growth policy.
static size_t swept_live_blocks;
static size_t swept_total_blocks;

bool gc_alloc_possible(void) {
    return KO_STATE_MEM(area).gc_pool_start != nullptr;
}

bool gc_is_locked(void) {
    return KO_STATE_THREAD(gc_lock_depth) != 0;
}

void gc_lock(void) {
    KO_STATE_THREAD(gc_lock_depth) += GC_LOCK_STEP;
}

void gc_unlock(void) {
    if (KO_STATE_THREAD(gc_lock_depth) >= GC_LOCK_STEP) {
        KO_STATE_THREAD(gc_lock_depth) -= GC_LOCK_STEP;
    }
}

bool gc_ptr_on_heap(const void *ptr) {
    uintptr_t p = (uintptr_t)ptr;
    for (const area_t *area = &KO_STATE_MEM(area); area != nullptr; area = area->next) {
        if (p >= (uintptr_t)area->gc_pool_start && p < (uintptr_t)area->gc_pool_end) {
            return true;
        }
    }
    return false;
}

// The smallest run class whose length is at least n (n >= 1), or KO_GC_RUN_HINTS if none.
static inline int run_class_at_least(size_t n) {
    if (n <= 2) {
        return 0;
    }
    if (n <= 32) {
        return (int)n - 2;
    }
    int k = 31;
    while (k < KO_GC_RUN_HINTS && run_classes.length[k] < n) {
        ++k;
    }
    return k;
}

// A search that began where no free block lies before it saw no run longer than
// `longest` before ATB byte `index`: no run of any class longer than that starts before
// `index` either, so the searches of all those classes may start there.
static inline void raise_hints_beyond(area_t *area, size_t longest, size_t index) {
    int k = run_class_at_least(longest + 1);
    if (k < KO_GC_RUN_HINTS && area->gc_run_hint[k] < index) {
        area->gc_run_hint[k] = (uint32_t)index;
        if ((uint32_t)k >= area->gc_run_hint_classes) {
            area->gc_run_hint_classes = (uint32_t)k + 1;
        }
        if (area->gc_run_hint_top < index) {
            area->gc_run_hint_top = (uint32_t)index;
        }
    }
}

// First fit: the first run of n_blocks free blocks from the search hints on. On success
// stores the area and the run's last block.
static bool find_free_run(size_t n_blocks, area_t **area_out, size_t *end_out) {
    for (area_t *area = KO_STATE_MEM(gc_last_free_area); area != nullptr; area = area->next) {
        const uint8_t *atb = area->gc_alloc_table_start;
        size_t len = area->gc_alloc_table_byte_len;
        size_t n_free = 0;
        // The longest run passed over, when the search starts where no free block lies
        // before it: every run is then seen whole (see raise_hints_beyond).
        size_t longest = 0;
        // A search for n blocks may start at the hint of the largest run class not above n;
        // only a search from gc_last_free_atb_index itself may tighten that index.
        size_t from = area->gc_last_free_atb_index;
        int search_class = run_class_at_most(n_blocks);
        if (search_class >= 0) {
            size_t hint = run_hint(area, search_class);
            if (hint > from) {
                from = hint;
            }
            if (n_blocks >= area->gc_run_last_n[search_class] && area->gc_run_last_pos[search_class] > from) {
                from = area->gc_run_last_pos[search_class];
            }
        }
        bool seen_free = from != area->gc_last_free_atb_index;
        const bool whole_runs = !seen_free && n_blocks > 1;
#define END_RUN()                  \
    do {                           \
        if (n_free > longest) {    \
            longest = n_free;      \
        }                          \
        n_free = 0;                \
    } while (0)
#define FOUND(end_block)                                                              \
    do {                                                                              \
        *area_out = area;                                                             \
        *end_out = (end_block);                                                       \
        size_t start_byte = (*end_out + 1 - n_blocks) / BLOCKS_PER_ATB;               \
        raise_run_hints(area, n_blocks, start_byte);                                  \
        if (whole_runs && longest + 1 < n_blocks) {                                   \
            raise_hints_beyond(area, longest, start_byte);                            \
        }                                                                             \
        return true;                                                                  \
    } while (0)
        for (size_t i = from; i < len; ++i) {
            unsigned a = atb[i];
            // Bit 2j set: block j of this byte is free (both of its bits clear).
            unsigned free = ~a & (~a >> 1) & 0x55;
            if (free == 0) {
                END_RUN();  // a byte with no free block breaks any run
                // Skip a stretch of used blocks four bytes at a time.
                while (i + 1 + 4 <= len && atb_word_full(atb + i + 1)) {
                    i += 4;
                }
                continue;
            }
            if (!seen_free) {
                // Everything before this byte is in use: a tighter valid hint.
                area->gc_last_free_atb_index = i;
                seen_free = true;
            }
            if (free == 0x55) {
                if (n_free + BLOCKS_PER_ATB >= n_blocks) {
                    FOUND(i * BLOCKS_PER_ATB + (n_blocks - n_free) - 1);
                }
                n_free += BLOCKS_PER_ATB;
                continue;
            }
            if (n_blocks == 1) {
                *area_out = area;
                *end_out = i * BLOCKS_PER_ATB + (unsigned)__builtin_ctz(free) / 2;
                return true;
            }
            for (unsigned j = 0; j < BLOCKS_PER_ATB; ++j) {
                if ((free >> (2 * j)) & 1) {
                    if (++n_free >= n_blocks) {
                        FOUND(i * BLOCKS_PER_ATB + j);
                    }
                } else {
                    END_RUN();
                }
            }
        }
#undef END_RUN
#undef FOUND
        if (!seen_free) {
            // No free block at all from the hint on, hence none in the whole area.
            area->gc_last_free_atb_index = len;
        }
        raise_run_hints(area, n_blocks, len);
        if (whole_runs) {
            if (n_free > longest) {
                longest = n_free;
            }
            if (longest + 1 < n_blocks) {
                raise_hints_beyond(area, longest, len);
            }
        }
    }
    return false;
}

// Sets the finaliser and collect bits of a new allocation's HEAD block. Both tables have the
// same layout, so one byte index and mask serve both; the table pointers are read before any
// byte is written (a byte store may alias anything, which would make the compiler reload them).
static KO_ALWAYSINLINE void set_head_bits(uint8_t *ftb, uint8_t *ctb, size_t block, unsigned int alloc_flags) {
    size_t at = block / BLOCKS_PER_FTB;
    uint8_t mask = (uint8_t)(1u << (block % BLOCKS_PER_FTB));
    uint8_t f = ftb[at];
    uint8_t c = ctb[at];
    ftb[at] = (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) ? (uint8_t)(f | mask) : (uint8_t)(f & ~mask);
    ctb[at] = (alloc_flags & GC_ALLOC_FLAG_DO_NOT_SCAN) ? (uint8_t)(c & ~mask) : (uint8_t)(c | mask);
}

// Takes blocks [start_block, end_block] of an area found free for an allocation: updates the
// hints and tables, zeroes the memory and sets the finaliser and collect bits. (A half-built
// object with a finaliser has a zero type word, so it is not finalised.)
static KO_ALWAYSINLINE void *finish_alloc(area_t *area, size_t start_block, size_t end_block, size_t n_blocks,
                                          unsigned int alloc_flags) {
    uint8_t *ftb = area->gc_finaliser_table_start;
    uint8_t *ctb = area->gc_collect_table_start;
    void *ptr = block_ptr(area, start_block);
    if (n_blocks == 1) {
        KO_STATE_MEM(gc_last_free_area) = area;
        area->gc_last_free_atb_index = (end_block + 1) / BLOCKS_PER_ATB;
    }
    if (end_block > area->gc_last_used_block) {
        area->gc_last_used_block = end_block;
    }
    atb_set(area, start_block, AT_HEAD);
    if (n_blocks == 1) {
        UNPOISON(ptr, BYTES_PER_BLOCK);
        memset(ptr, 0, BYTES_PER_BLOCK);
    } else {
        atb_set_run(area, start_block + 1, end_block + 1, AT_TAIL);
        UNPOISON(ptr, n_blocks * BYTES_PER_BLOCK);
        memset(ptr, 0, n_blocks * BYTES_PER_BLOCK);
    }
    set_head_bits(ftb, ctb, start_block, alloc_flags);
    return ptr;
}

// The one-block allocation in the byte the search hint names, where first fit would look
// first and usually succeeds; NULL when that byte has no free block (the full search then
// decides). Everything it needs is read before the first table write.
static KO_ALWAYSINLINE void *alloc_one_block_at_hint(area_t *area, unsigned int alloc_flags) {
    size_t i = area->gc_last_free_atb_index;
    if (KO_UNLIKELY(i >= area->gc_alloc_table_byte_len)) {
        return nullptr;
    }
    uint8_t *atb = area->gc_alloc_table_start;
    unsigned a = atb[i];
    unsigned free = ~a & (~a >> 1) & 0x55;
    if (free == 0) {
        return nullptr;
    }
    unsigned bit = (unsigned)__builtin_ctz(free);  // 2j for the lowest free block j
    size_t block = i * BLOCKS_PER_ATB + bit / 2;
    // The other fields are read only now (fewer values held at once, which matters where
    // registers are few) but still before the first table write.
    uint32_t *ptr = (uint32_t *)(void *)(area->gc_pool_start + block * BYTES_PER_BLOCK);
    uint8_t *ftb = area->gc_finaliser_table_start;
    uint8_t *ctb = area->gc_collect_table_start;
    bool raises_last_used = block > area->gc_last_used_block;
    atb[i] = (uint8_t)(a | (AT_HEAD << bit));
    area->gc_last_free_atb_index = (block + 1) / BLOCKS_PER_ATB;
    if (raises_last_used) {
        area->gc_last_used_block = block;
    }
    UNPOISON(ptr, BYTES_PER_BLOCK);
    ptr[0] = 0;
    ptr[1] = 0;
    ptr[2] = 0;
    ptr[3] = 0;
    set_head_bits(ftb, ctb, block, alloc_flags);
    return ptr;
}

// The ATB bytes a short allocation looks at from the search hint (16 blocks), and the
// longest allocation it serves there.
#define SMALL_WINDOW_BYTES (4)
#define SMALL_ALLOC_MAX_BLOCKS (8)

// An allocation of 2 to SMALL_ALLOC_MAX_BLOCKS blocks that fits a run of free blocks within
// the SMALL_WINDOW_BYTES table bytes from the one the search hint names (short lists,
// tuples, closures and small set and dict tables); NULL when there is none (the full search
// then decides). No block before the hint is free, so the lowest run in the window is the
// first fit. Taking blocks never invalidates the run hints (they say where free runs cannot
// be); the search hint moves past the window's bytes left full.
static KO_ALWAYSINLINE void *alloc_small_at_hint(area_t *area, size_t n_blocks, unsigned int alloc_flags) {
    size_t i = area->gc_last_free_atb_index;
    size_t len = area->gc_alloc_table_byte_len;
    if (KO_UNLIKELY(i >= len)) {
        return nullptr;
    }
    uint8_t *atb = area->gc_alloc_table_start + i;
    size_t n_bytes = len - i < SMALL_WINDOW_BYTES ? len - i : SMALL_WINDOW_BYTES;
    uint32_t a = 0xffffffffu;  // bytes beyond the table read as taken
    if (KO_LIKELY(n_bytes == SMALL_WINDOW_BYTES)) {
        a = (uint32_t)atb[0] | (uint32_t)atb[1] << 8 | (uint32_t)atb[2] << 16 | (uint32_t)atb[3] << 24;
    } else {
        for (size_t k = 0; k < n_bytes; ++k) {
            a = (a & ~(0xffu << (8 * k))) | (uint32_t)atb[k] << (8 * k);
        }
    }
    uint32_t runs = ~a & (~a >> 1) & 0x55555555u;  // bit 2j: block j free
    for (size_t k = 1; k < n_blocks; ++k) {
        runs &= runs >> 2;  // bit 2j: blocks j .. j + k free
    }
    if (runs == 0) {
        return nullptr;
    }
    unsigned bit = (unsigned)__builtin_ctz(runs);
    uint32_t kinds = (uint32_t)AT_HEAD << bit;
    for (size_t k = 1; k < n_blocks; ++k) {
        kinds |= (uint32_t)AT_TAIL << (bit + 2 * k);
    }
    a |= kinds;
    for (size_t k = 0; k < n_bytes; ++k) {
        atb[k] = (uint8_t)(a >> (8 * k));
    }
    size_t full = 0;  // leading bytes of the window with no free block left
    while (full < n_bytes) {
        uint32_t byte = (a >> (8 * full)) & 0xff;
        if ((~byte & (~byte >> 1) & 0x55) != 0) {
            break;
        }
        ++full;
    }
    area->gc_last_free_atb_index = i + full;
    size_t block = i * BLOCKS_PER_ATB + bit / 2;
    size_t end_block = block + n_blocks - 1;
    if (end_block > area->gc_last_used_block) {
        area->gc_last_used_block = end_block;
    }
    void *ptr = block_ptr(area, block);
    UNPOISON(ptr, n_blocks * BYTES_PER_BLOCK);
    memset(ptr, 0, n_blocks * BYTES_PER_BLOCK);
    set_head_bits(area->gc_finaliser_table_start, area->gc_collect_table_start, block, alloc_flags);
    return ptr;
}

static KO_NOINLINE void *gc_alloc_general(size_t n_bytes, unsigned int alloc_flags);

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags) {
    // The most common request, one block, taken from the byte the search hint names: only
    // the tests that path needs (a zero-byte request wraps round to the general path), so
    // the function stays small. Everything else is the general path's.
    if (KO_LIKELY(n_bytes - 1 < BYTES_PER_BLOCK &&
                  (gc_fail_countdown | (size_t)gc_stress | (size_t)KO_STATE_THREAD(gc_lock_depth)) == 0)) {
        area_t *area = KO_STATE_MEM(gc_last_free_area);
        if (KO_LIKELY(area != nullptr)) {
            void *ptr = alloc_one_block_at_hint(area, alloc_flags);
            if (KO_LIKELY(ptr != nullptr)) {
                return ptr;
            }
        }
    }
    return gc_alloc_general(n_bytes, alloc_flags);
}

static KO_NOINLINE void *gc_alloc_general(size_t n_bytes, unsigned int alloc_flags) {
    size_t n_blocks = n_bytes / BYTES_PER_BLOCK + ((n_bytes % BYTES_PER_BLOCK) != 0);
    if (n_blocks == 0) {
        return nullptr;
    }
    if (KO_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    if (KO_UNLIKELY(gc_fail_countdown != 0 || gc_stress)) {
        if (injected_failure()) {
            return nullptr;
        }
        if (gc_stress && KO_STATE_MEM(gc_last_free_area) != nullptr) {
            gc_collect();
        }
    }
    area_t *area = KO_STATE_MEM(gc_last_free_area);
    if (area == nullptr) {
        reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
    }
    if (n_blocks == 1) {
        void *ptr = alloc_one_block_at_hint(area, alloc_flags);
        if (KO_LIKELY(ptr != nullptr)) {
            return ptr;
        }
    } else if (n_blocks <= SMALL_ALLOC_MAX_BLOCKS) {
        void *ptr = alloc_small_at_hint(area, n_blocks, alloc_flags);
        if (ptr != nullptr) {
            return ptr;
        }
    }

    size_t end_block;
    bool collected = KO_STATE_MEM(gc_auto_collect_enabled) == 0;
    bool added = false;
    while (!find_free_run(n_blocks, &area, &end_block)) {
        if (!collected) {
            gc_collect();
            collected = true;
            // A heap that is still more than a third full after a collection would collect
            // again after few allocations, so the program would spend its time marking the
            // same live objects: grow it now (the retry then finds room at once). With at
            // least two thirds of the heap free, marking costs at most half a block per block
            // allocated.
            // A heap below the port's growth target grows as well.
            bool crowded = swept_live_blocks * 3 > swept_total_blocks;
            bool below_target = swept_total_blocks * BYTES_PER_BLOCK < growth_target_bytes;
            if ((crowded || below_target) && add_area_for(n_blocks)) {
                added = true;
            }
        } else if (!added && add_area_for(n_blocks)) {
            added = true;
        } else {
            return nullptr;
        }
    }

    return finish_alloc(area, end_block - n_blocks + 1, end_block, n_blocks, alloc_flags);
}

// The area and block of a live allocation's first byte, or false.
static bool find_head(const void *ptr, area_t **area_out, size_t *block_out, bool allow_mark) {
    area_t *area = area_of_block_ptr((uintptr_t)ptr);
    if (area == nullptr) {
        return false;
    }
    size_t block = ptr_block(area, ptr);
    unsigned kind = atb_get(area, block);
    if (kind != AT_HEAD && !(allow_mark && kind == AT_MARK)) {
        return false;
    }
    *area_out = area;
    *block_out = block;
    return true;
}

// Free runs are measured up to this many blocks when a free moves the hints back; the hints
// of longer classes are moved back without measuring.
#define FREE_RUN_MEASURE_CAP (64)

// A free made a run of at least run_len free blocks starting at ATB byte `index` (exactly
// run_len blocks unless run_len reached FREE_RUN_MEASURE_CAP): moves back to `index` the
// hints of the classes (and last searches) such a run may serve. The hints of longer
// classes stay: no run of their length was made.
static void lower_hints(area_t *area, size_t index, size_t run_len) {
    // Most frees land beyond every hint (behind the allocations searched last, or in an
    // area whose hints were just cleared by a sweep): then there is nothing to move.
    if (index >= area->gc_run_hint_top) {
        return;
    }
    size_t served = run_len >= FREE_RUN_MEASURE_CAP ? SIZE_MAX : run_len;
    uint32_t top = 0;
    for (size_t k = 0; k < area->gc_run_hint_classes; ++k) {
        if (run_classes.length[k] <= served && area->gc_run_hint[k] > index) {
            area->gc_run_hint[k] = (uint32_t)index;
        }
        if (area->gc_run_last_n[k] <= served && area->gc_run_last_pos[k] > index) {
            area->gc_run_last_pos[k] = (uint32_t)index;
        }
        top = area->gc_run_hint[k] > top ? area->gc_run_hint[k] : top;
        top = area->gc_run_last_pos[k] > top ? area->gc_run_last_pos[k] : top;
    }
    area->gc_run_hint_top = top;
}

// Frees blocks [from, to) of an area and moves the search hints back over them: to the
// start of the free run the freed blocks join, which may begin before them, for the run
// lengths that run can serve.
static void free_blocks(area_t *area, size_t from, size_t to) {
    if (KO_STATE_MEM(gc_last_free_area) != area) {
        KO_STATE_MEM(gc_last_free_area) = &KO_STATE_MEM(area);
    }
    if (from / BLOCKS_PER_ATB < area->gc_last_free_atb_index) {
        area->gc_last_free_atb_index = from / BLOCKS_PER_ATB;
    }
    atb_set_run(area, from, to, AT_FREE);
    POISON(block_ptr(area, from), (to - from) * BYTES_PER_BLOCK);
    if (area->gc_run_hint_classes == 0) {
        return;  // no hint in use
    }
    const uint8_t *atb = area->gc_alloc_table_start;
    bool free_before = from > 0 && atb_get(area, from - 1) == AT_FREE;
    if (!free_before && from / BLOCKS_PER_ATB >= area->gc_run_hint_top) {
        return;  // the run made starts at `from`, at or after every hint
    }
    const size_t cap = FREE_RUN_MEASURE_CAP;
    size_t run_start = from;
    while (run_start > 0 && from - run_start < cap) {
        if (run_start % BLOCKS_PER_ATB == 0 && run_start >= BLOCKS_PER_ATB && atb[run_start / BLOCKS_PER_ATB - 1] == 0) {
            run_start -= BLOCKS_PER_ATB;  // a wholly free byte
        } else if (atb_get(area, run_start - 1) == AT_FREE) {
            run_start--;
        } else {
            break;
        }
    }
    if (from - run_start >= cap && run_start > 0 && atb_get(area, run_start - 1) == AT_FREE) {
        // The blocks before were a free run of at least cap blocks already, so the hints of
        // the classes it serves lie at or before its start; the longer classes may now be
        // served from an unknown point of it: move them back to the lowest free block.
        lower_hints(area, area->gc_last_free_atb_index, SIZE_MAX);
        return;
    }
    size_t n_total = area_blocks(area);
    size_t run_end = to;
    while (run_end < n_total && run_end - run_start < cap) {
        if (run_end % BLOCKS_PER_ATB == 0 && run_end + BLOCKS_PER_ATB <= n_total && atb[run_end / BLOCKS_PER_ATB] == 0) {
            run_end += BLOCKS_PER_ATB;  // a wholly free byte
        } else if (atb_get(area, run_end) == AT_FREE) {
            ++run_end;
        } else {
            break;
        }
    }
    lower_hints(area, run_start / BLOCKS_PER_ATB, run_end - run_start);
}

void gc_free(void *ptr) {
    if (KO_STATE_THREAD(gc_lock_depth) > GC_LOCK_COLLECTING || ptr == nullptr) {
        return;
    }
    area_t *area;
    size_t block;
    bool collecting = (KO_STATE_THREAD(gc_lock_depth) & GC_LOCK_COLLECTING) != 0;
    if (!find_head(ptr, &area, &block, collecting)) {
        // Not the start of a live allocation (a stray or repeated free): leave the heap alone.
        return;
    }
    bit_clear(area->gc_finaliser_table_start, block);
    free_blocks(area, block, block + allocation_blocks(area, block));
}

size_t gc_nbytes(const void *ptr) {
    area_t *area;
    size_t block;
    if (!find_head(ptr, &area, &block, true)) {
        return 0;
    }
    return allocation_blocks(area, block) * BYTES_PER_BLOCK;
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (KO_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    area_t *area;
    size_t block;
    if (!find_head(ptr, &area, &block, false)) {
        return nullptr;
    }
    size_t new_blocks = n_bytes / BYTES_PER_BLOCK + ((n_bytes % BYTES_PER_BLOCK) != 0);

    // The allocation's blocks, then the free blocks after it (as many as could be needed).
    size_t n_total = area_blocks(area);
    size_t n_blocks = allocation_blocks(area, block);
    size_t n_free = 0;
    for (size_t b = block + n_blocks; b < n_total && n_blocks + n_free < new_blocks; ++b) {
        if (atb_get(area, b) != AT_FREE) {
            break;
        }
        ++n_free;
    }

    if (new_blocks == n_blocks) {
        return ptr;
    }
    if (new_blocks < n_blocks) {
        free_blocks(area, block + new_blocks, block + n_blocks);
        return ptr;
    }
    if (KO_UNLIKELY(gc_fail_countdown != 0) && injected_failure()) {
        return nullptr;
    }
    if (new_blocks <= n_blocks + n_free) {
        atb_set_run(area, block + n_blocks, block + new_blocks, AT_TAIL);
        if (block + new_blocks - 1 > area->gc_last_used_block) {
            area->gc_last_used_block = block + new_blocks - 1;
        }
        UNPOISON((uint8_t *)ptr + n_blocks * BYTES_PER_BLOCK, (new_blocks - n_blocks) * BYTES_PER_BLOCK);
        memset((uint8_t *)ptr + n_blocks * BYTES_PER_BLOCK, 0, (new_blocks - n_blocks) * BYTES_PER_BLOCK);
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }

    unsigned flags = 0;
    if (bit_get(area->gc_finaliser_table_start, block)) {
        flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!bit_get(area->gc_collect_table_start, block)) {
        flags |= GC_ALLOC_FLAG_DO_NOT_SCAN;
    }
    // The injected failure, if any, was spent above; the move itself is not a second request.
    size_t countdown = gc_fail_countdown;
    gc_fail_countdown = 0;
    void *new_ptr = gc_alloc(n_bytes, flags);
    gc_fail_countdown = countdown;
    if (new_ptr == nullptr) {
        return nullptr;
    }
    // A collection inside gc_alloc may have added or removed areas, but this block was held
    // by our frame and has not moved.
    memcpy(new_ptr, ptr, n_blocks * BYTES_PER_BLOCK);
    gc_free(ptr);
    return new_ptr;
}

// ---------------------------------------------------------------------------
// Marking.

// Marks the allocation a word points to, if it is an unmarked HEAD; returns its block when
// it has words to scan (the collect bit), else SIZE_MAX.
static inline size_t mark_head(uintptr_t w, area_t **area_out) {
    area_t *area = area_of_block_ptr(w);
    if (area == nullptr) {
        return SIZE_MAX;
    }
    size_t block = ptr_block(area, (const void *)w);
    uint8_t *byte = &area->gc_alloc_table_start[block / BLOCKS_PER_ATB];
    unsigned shift = 2 * (block % BLOCKS_PER_ATB);
    if (((*byte >> shift) & 3) != AT_HEAD) {
        return SIZE_MAX;
    }
    *byte |= (uint8_t)(AT_MARK << shift);
    if (!bit_get(area->gc_collect_table_start, block)) {
        return SIZE_MAX;  // opaque bytes (string data, digits, buffers): marked, nothing to scan
    }
    *area_out = area;
    return block;
}

// Where the rescan after a mark-stack overflow must start: the lowest block, in area-list
// order then block order, that was marked without being scanned since the rescan last looked
// (area null: none). Every marked but unscanned block lies at or after this place or at or
// after the rescan's cursor, so the rescan need not go back to the start of the heap.
static area_t *overflow_low_area;
static size_t overflow_low_index;  // the position of overflow_low_area in the area list
static size_t overflow_low_block;

// The position of an area in the area list (the first area is 0).
static size_t area_index(const area_t *area) {
    size_t index = 0;
    for (const area_t *a = &KO_STATE_MEM(area); a != area; a = a->next) {
        ++index;
    }
    return index;
}

// Records a block that was marked but not scanned because the mark stack was full.
static KO_NOINLINE void note_overflow(area_t *area, size_t block) {
    KO_STATE_MEM(gc_stack_overflow) = 1;
    if (area == overflow_low_area) {
        if (block < overflow_low_block) {
            overflow_low_block = block;
        }
        return;
    }
    size_t index = area_index(area);
    if (overflow_low_area == nullptr || index < overflow_low_index) {
        overflow_low_area = area;
        overflow_low_index = index;
        overflow_low_block = block;
    }
}

// Queues a marked allocation for scanning on the fixed mark stack.
static inline void queue_block(area_t *area, size_t block, size_t *sp) {
    if (*sp < KO_GC_STACK_SIZE) {
        KO_STATE_MEM(gc_block_stack)[*sp] = block;
        KO_STATE_MEM(gc_area_stack)[*sp] = area;
        ++*sp;
    } else {
        // Marked but unscanned: the end of the collection rescans from the lowest such block.
        note_overflow(area, block);
    }
}

// Marks and queues the allocation a word points to, if it is an unmarked HEAD. A one-block
// allocation (a str record, a small tuple, a bound method) is scanned at once instead, its
// words queued in turn: a list of thousands of such records would otherwise overflow the
// mark stack, and every overflow costs a rescan of all marked blocks.
static inline void mark_word(uintptr_t w, size_t *sp) {
    area_t *area;
    size_t block = mark_head(w, &area);
    if (block == SIZE_MAX) {
        return;
    }
    if (block + 1 < area_blocks(area) && atb_get(area, block + 1) == AT_TAIL) {
        queue_block(area, block, sp);
        return;
    }
    const uintptr_t *words = (const uintptr_t *)block_ptr(area, block);
    for (size_t i = 0; i < WORDS_PER_BLOCK; ++i) {
        area_t *child_area;
        size_t child = mark_head(words[i], &child_area);
        if (child != SIZE_MAX) {
            queue_block(child_area, child, sp);
        }
    }
}

// Scans the already-marked allocation at `block` and everything reachable from it, depth
// first with the fixed mark stack.
static void gc_mark_subtree(area_t *area, size_t block) {
    size_t sp = 0;
    for (;;) {
        if (bit_get(area->gc_collect_table_start, block)) {
            size_t n_words = allocation_blocks(area, block) * WORDS_PER_BLOCK;
            const uintptr_t *words = (const uintptr_t *)block_ptr(area, block);
            for (size_t i = 0; i < n_words; ++i) {
                mark_word(words[i], &sp);
            }
        }
        if (sp == 0) {
            return;
        }
        --sp;
        block = KO_STATE_MEM(gc_block_stack)[sp];
        area = KO_STATE_MEM(gc_area_stack)[sp];
    }
}

__attribute__((no_sanitize("address"))) void gc_collect_root(void **ptrs, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        uintptr_t w = (uintptr_t)ptrs[i];
        area_t *area = area_of_block_ptr(w);
        if (area == nullptr) {
            continue;
        }
        size_t block = ptr_block(area, (const void *)w);
        if (atb_get(area, block) == AT_HEAD) {
            atb_set(area, block, AT_MARK);
            gc_mark_subtree(area, block);
        }
    }
}

void gc_collect_ptr(void *ptr) {
    gc_collect_root(&ptr, 1);
}

void gc_collect_start(void) {
    KO_STATE_THREAD(gc_lock_depth) |= GC_LOCK_COLLECTING;
    KO_STATE_MEM(gc_stack_overflow) = 0;
    overflow_low_area = nullptr;
    ++gc_collections;

    // The state's roots: every word from the locals dict up to the open qstr chunk.
    void **roots = (void **)&KO_STATE_THREAD(dict_locals);
    void **roots_end = (void **)&KO_STATE_VM(qstr_last_chunk);
    gc_collect_root(roots, (size_t)(roots_end - roots));

    // Frames on the Python stack.
    uint8_t *ps = KO_STATE_THREAD(pystack_start);
    if (ps != nullptr && KO_STATE_THREAD(pystack_cur) > ps) {
        gc_collect_root((void **)ps, (size_t)(KO_STATE_THREAD(pystack_cur) - ps) / sizeof(void *));
    }
}

// Rescans marked blocks until no block marked on a mark-stack overflow is left unscanned.
// A cursor walks forward from the lowest overflowed block, scanning every marked block it
// meets (an already scanned one only finds its children marked). A scan that overflows
// again behind the cursor moves the cursor back to that block; overflows ahead of it are
// met on the way. Starting again from the first block instead, as each overflow on a deep
// chain would force, makes marking a chain of n objects cost n/64 whole-heap passes.
static void drain_overflow(void) {
    if (!KO_STATE_MEM(gc_stack_overflow)) {
        return;
    }
    area_t *area = overflow_low_area;
    size_t index = overflow_low_index;
    size_t b = overflow_low_block;
    overflow_low_area = nullptr;
    while (area != nullptr) {
        size_t end = area->gc_last_used_block + 1;
        if (end > area_blocks(area)) {
            end = area_blocks(area);
        }
        const uint8_t *atb = area->gc_alloc_table_start;
        bool moved_back = false;
        while (b < end) {
            // Four blocks at a time while none of them is marked (MARK has both bits set).
            unsigned byte = atb[b / BLOCKS_PER_ATB];
            if (b % BLOCKS_PER_ATB == 0 && (byte & (byte >> 1) & 0x55) == 0) {
                b += BLOCKS_PER_ATB;
                continue;
            }
            if (atb_get(area, b) != AT_MARK) {
                ++b;
                continue;
            }
            gc_mark_subtree(area, b);
            area_t *low = overflow_low_area;
            if (low == nullptr) {
                ++b;
                continue;
            }
            overflow_low_area = nullptr;
            if (overflow_low_index < index || (low == area && overflow_low_block < b)) {
                // Overflowed behind the cursor: go back there. Overflows ahead of it are
                // met on the way.
                area = low;
                index = overflow_low_index;
                b = overflow_low_block;
                moved_back = true;
                break;
            }
            ++b;
        }
        if (!moved_back) {
            area = area->next;
            ++index;
            b = 0;
        }
    }
    KO_STATE_MEM(gc_stack_overflow) = 0;
}

// ---------------------------------------------------------------------------
// Finalisers and sweeping.

// Prints an exception a finaliser raised. Printing may raise in turn (a pending interrupt,
// the recursion limit); that is dropped, as nothing may escape the collector.
static void print_finaliser_exception(ko_obj_t exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_obj_print_exception(&ko_plat_print, exc);
        nlr_pop();
    }
}

// Calls the object's __del__, if it has one, printing any exception it raises. Returns
// true if a __del__ was found.
static bool call_finaliser(ko_obj_base_t *obj) {
    volatile bool found = false;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_obj_t dest[2];
        ko_load_method_maybe(KO_OBJ_FROM_PTR(obj), KO_QSTR___del__, dest);
        if (dest[0] != KO_OBJ_NULL) {
            found = true;
            ko_call_method_n_kw(0, 0, dest);
        }
        nlr_pop();
    } else {
        print_finaliser_exception(KO_OBJ_FROM_PTR(nlr.ret_val));
    }
    return found;
}

// Runs the finaliser of every unreachable object that has one, and clears its bit. With
// keep_alive, an instance of a Python class whose __del__ ran is marked with everything it
// reaches, so that a __del__ that stores self somewhere leaves no dangling pointer; it is
// freed by the next collection that finds it unreachable (its finaliser does not run twice).
static void run_finalisers(bool keep_alive) {
    for (area_t *area = &KO_STATE_MEM(area); area != nullptr; area = area->next) {
        if (area->gc_alloc_table_byte_len == 0) {
            continue;
        }
        uint8_t *ftb = area->gc_finaliser_table_start;
        size_t last_byte = area->gc_last_used_block / BLOCKS_PER_FTB;
        for (size_t i = 0; i <= last_byte; ++i) {
            if (ftb[i] == 0) {
                continue;  // most blocks have no finaliser
            }
            // Re-read the byte each time: a finaliser may free objects whose bits it holds.
            for (unsigned j = 0; j < BLOCKS_PER_FTB; ++j) {
                if (!((ftb[i] >> j) & 1)) {
                    continue;
                }
                size_t block = i * BLOCKS_PER_FTB + j;
                if (atb_get(area, block) != AT_HEAD) {
                    continue;
                }
                ftb[i] &= (uint8_t)~(1u << j);
                ko_obj_base_t *obj = (ko_obj_base_t *)block_ptr(area, block);
                if (obj->type == nullptr) {
                    continue;
                }
                bool ran = call_finaliser(obj);
                if (keep_alive && ran && atb_get(area, block) == AT_HEAD && !ko_obj_is_native_type(obj->type)) {
                    atb_set(area, block, AT_MARK);
                    gc_mark_subtree(area, block);
                    drain_overflow();
                }
            }
        }
    }
}

// What sweeping does to one ATB byte (four blocks), given whether the block before it ends
// an allocation being freed: the new byte, whether its last block is still inside a freed
// allocation, how many of its blocks stay in use, the last of them (or -1), and whether a
// live allocation starts in it.
struct sweep_step_t {
    uint8_t new_byte;
    uint8_t freeing_tail_out;
    uint8_t live_blocks;
    int8_t last_live;
    uint8_t any_head;
};

static constexpr sweep_step_t sweep_step_for(unsigned byte, bool freeing_tail) {
    sweep_step_t step = {0, 0, 0, -1, 0};
    for (unsigned j = 0; j < BLOCKS_PER_ATB; ++j) {
        unsigned kind = (byte >> (2 * j)) & 3;
        unsigned out = kind;
        switch (kind) {
            case AT_HEAD:
                out = AT_FREE;
                freeing_tail = true;
                break;
            case AT_TAIL:
                if (freeing_tail) {
                    out = AT_FREE;
                } else {
                    step.live_blocks++;
                    step.last_live = (int8_t)j;
                }
                break;
            case AT_MARK:
                out = AT_HEAD;
                freeing_tail = false;
                step.live_blocks++;
                step.last_live = (int8_t)j;
                step.any_head = 1;
                break;
            default:
                freeing_tail = false;
                break;
        }
        step.new_byte = (uint8_t)(step.new_byte | out << (2 * j));
    }
    step.freeing_tail_out = freeing_tail;
    return step;
}

struct sweep_table_t {
    sweep_step_t steps[2][256];  // [freeing_tail][ATB byte]
};

static constexpr sweep_table_t make_sweep_table(void) {
    sweep_table_t table = {};
    for (unsigned tail = 0; tail < 2; ++tail) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            table.steps[tail][byte] = sweep_step_for(byte, tail != 0);
        }
    }
    return table;
}

static constexpr sweep_table_t sweep_table = make_sweep_table();

// Frees every HEAD (unreachable) allocation, turns MARK back into HEAD, returns emptied
// extra areas to the outer heap and resets the search hints. Works a whole ATB byte at a time through sweep_table:
// the blocks after gc_last_used_block are free already, so the last byte may be taken whole.
static void sweep(void) {
    area_t *prev = nullptr;
    area_t *area = &KO_STATE_MEM(area);
    ++gc_sweeps;
    swept_live_blocks = 0;
    swept_total_blocks = 0;
    while (area != nullptr) {
        area_t *next = area->next;
        size_t n_total = area_blocks(area);
        size_t last = area->gc_last_used_block < n_total ? area->gc_last_used_block : (n_total ? n_total - 1 : 0);
        size_t last_used = 0;
        bool any_used = false;
        unsigned freeing_tail = 0;
        uint8_t *atb = area->gc_alloc_table_start;
        size_t n_bytes = n_total == 0 ? 0 : last / BLOCKS_PER_ATB + 1;
        for (size_t i = 0; i < n_bytes; ++i) {
            // Whole words of four free bytes or of sixteen tail blocks (the inside of a big
            // allocation: digits, buffers, tables) go in one step.
            if ((i & 3) == 0 && i + 4 <= n_bytes) {
                uint32_t w;
                memcpy(&w, atb + i, sizeof(w));
                if (w == 0) {
                    freeing_tail = 0;
                    i += 3;
                    continue;
                }
                if (w == 0xaaaaaaaau) {
                    if (freeing_tail) {
                        memset(atb + i, 0, sizeof(w));
                        POISON(block_ptr(area, i * BLOCKS_PER_ATB), 4 * BLOCKS_PER_ATB * BYTES_PER_BLOCK);
                    } else {
                        swept_live_blocks += 4 * BLOCKS_PER_ATB;
                        last_used = (i + 4) * BLOCKS_PER_ATB - 1;
                    }
                    i += 3;
                    continue;
                }
            }
            unsigned old_byte = atb[i];
            if (old_byte == 0) {
                freeing_tail = 0;  // four free blocks
                continue;
            }
            const sweep_step_t &step = sweep_table.steps[freeing_tail][old_byte];
            atb[i] = step.new_byte;
            freeing_tail = step.freeing_tail_out;
            swept_live_blocks += step.live_blocks;
            if (step.last_live >= 0) {
                last_used = i * BLOCKS_PER_ATB + (size_t)step.last_live;
            }
            any_used |= step.any_head != 0;
#if defined(__SANITIZE_ADDRESS__)
            for (unsigned j = 0; j < BLOCKS_PER_ATB; ++j) {
                if (((old_byte >> (2 * j)) & 3) != AT_FREE && ((step.new_byte >> (2 * j)) & 3) == AT_FREE) {
                    POISON(block_ptr(area, i * BLOCKS_PER_ATB + j), BYTES_PER_BLOCK);
                }
            }
#endif
        }
        area->gc_last_used_block = last_used;
        area->gc_last_free_atb_index = 0;
        clear_run_hints(area);
        // An emptied extra area goes back at once, even below the growth target: kept, it
        // would split the outer heap that a later large allocation may need whole.
        bool release = prev != nullptr && !any_used;
        if (!release) {
            swept_total_blocks += n_total;
        }
        if (release) {
            last_found_area = nullptr;
            prev->next = next;
            area_release_memory(area, area);
            port_free(area);
        } else {
            prev = area;
        }
        area = next;
    }
    KO_STATE_MEM(gc_last_free_area) = &KO_STATE_MEM(area);
}

void gc_collect_end(void) {
    drain_overflow();
    run_finalisers(true);
    sweep();
    KO_STATE_THREAD(gc_lock_depth) &= (uint16_t)~GC_LOCK_COLLECTING;
}

void gc_collect(void) {
    if (KO_STATE_THREAD(gc_lock_depth) & GC_LOCK_COLLECTING) {
        // Already collecting (a finaliser asked for a collection).
        return;
    }
    if (!gc_alloc_possible()) {
        return;
    }
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    // The mount table and the open qstr chunk, with the two words after it.
    gc_collect_root((void **)&KO_STATE_VM(vfs_mount_table), 4);
    port_gc_collect();
    background_callback_gc_collect();
    displayio_gc_collect();
    common_hal_bleio_gc_collect();
    gc_collect_end();
}

void gc_deinit(void) {
    if (!gc_alloc_possible()) {
        return;
    }
    // A sweep with nothing marked: every finaliser runs and every area empties.
    KO_STATE_THREAD(gc_lock_depth) |= GC_LOCK_COLLECTING;
    run_finalisers(false);
    sweep();
    area_release_memory(&KO_STATE_MEM(area), KO_STATE_MEM(area).gc_alloc_table_start);
    memset(&KO_STATE_MEM(area), 0, sizeof(area_t));
    last_found_area = nullptr;
    KO_STATE_MEM(gc_last_free_area) = nullptr;
    KO_STATE_THREAD(gc_lock_depth) = 0;
}

// ---------------------------------------------------------------------------
// Statistics and checks.

void gc_info(gc_info_t *info) {
    memset(info, 0, sizeof(*info));
    size_t used_blocks = 0;
    size_t free_blocks = 0;
    for (const area_t *area = &KO_STATE_MEM(area); area != nullptr; area = area->next) {
        size_t n_total = area_blocks(area);
        info->total += n_total * BYTES_PER_BLOCK;
        size_t run_free = 0;
        size_t run_alloc = 0;
        for (size_t b = 0; b <= n_total; ++b) {
            unsigned kind = b < n_total ? atb_get(area, b) : AT_FREE;
            if (kind != AT_TAIL && run_alloc != 0) {
                if (run_alloc == 1) {
                    ++info->num_1block;
                } else if (run_alloc == 2) {
                    ++info->num_2block;
                }
                if (run_alloc > info->max_block) {
                    info->max_block = run_alloc;
                }
                run_alloc = 0;
            }
            if (b == n_total) {
                break;
            }
            if (kind == AT_FREE) {
                ++free_blocks;
                if (++run_free > info->max_free) {
                    info->max_free = run_free;
                }
                continue;
            }
            run_free = 0;
            ++used_blocks;
            ++run_alloc;
        }
    }
    info->used = used_blocks * BYTES_PER_BLOCK;
    info->free = free_blocks * BYTES_PER_BLOCK;
    info->max_new_split = gc_alloc_possible() ? gc_get_max_new_split() : 0;
}

void gc_dump_info(const ko_print_t *print) {
    gc_info_t info;
    gc_info(&info);
    ko_printf(print, "GC: total: %u, used: %u, free: %u, max new split: %u\n", (unsigned)info.total,
              (unsigned)info.used, (unsigned)info.free, (unsigned)info.max_new_split);
    ko_printf(print, " No. of 1-blocks: %u, 2-blocks: %u, max blk sz: %u, max free sz: %u\n",
              (unsigned)info.num_1block, (unsigned)info.num_2block, (unsigned)info.max_block,
              (unsigned)info.max_free);
}

const char *gc_check(void) {
    if (!gc_alloc_possible()) {
        return nullptr;
    }
    bool collecting = (KO_STATE_THREAD(gc_lock_depth) & GC_LOCK_COLLECTING) != 0;
    bool before_hint_area = true;
    for (const area_t *area = &KO_STATE_MEM(area); area != nullptr; area = area->next) {
        if (area == KO_STATE_MEM(gc_last_free_area)) {
            before_hint_area = false;
        }
        if (((uintptr_t)area->gc_pool_start % BYTES_PER_BLOCK) != 0 ||
            area->gc_pool_end - area->gc_pool_start != (ptrdiff_t)(area_blocks(area) * BYTES_PER_BLOCK)) {
            return "pool misplaced";
        }
        if (area->gc_alloc_table_byte_len != 0) {
            if (area->gc_alloc_table_start[area->gc_alloc_table_byte_len] != 0) {
                return "gap byte not zero";
            }
            if (area->gc_collect_table_start + ftb_len(area->gc_alloc_table_byte_len) > area->gc_pool_start) {
                return "tables overlap the pool";
            }
        }
        size_t n_total = area_blocks(area);
        unsigned prev = AT_FREE;
        for (size_t b = 0; b < n_total; ++b) {
            unsigned kind = atb_get(area, b);
            if (kind == AT_MARK && !collecting) {
                return "mark outside a collection";
            }
            if (kind == AT_TAIL && prev == AT_FREE) {
                return "tail without a head";
            }
            if (bit_get(area->gc_finaliser_table_start, b) && kind != AT_HEAD && kind != AT_MARK) {
                return "finaliser bit on a block that is not a head";
            }
            if (kind != AT_FREE && b > area->gc_last_used_block) {
                return "used block after gc_last_used_block";
            }
            if (kind == AT_FREE && b / BLOCKS_PER_ATB < area->gc_last_free_atb_index) {
                return "free block before the search hint";
            }
            if (kind == AT_FREE && before_hint_area) {
                return "free block in an area before gc_last_free_area";
            }
            prev = kind;
        }
        // The run hints: measure every free run and check no hint lies beyond its start.
        for (size_t b = 0; b < n_total;) {
            if (atb_get(area, b) != AT_FREE) {
                ++b;
                continue;
            }
            size_t start = b;
            while (b < n_total && atb_get(area, b) == AT_FREE) {
                ++b;
            }
            size_t run = b - start;
            size_t start_byte = start / BLOCKS_PER_ATB;
            for (int k = 0; k < KO_GC_RUN_HINTS; ++k) {
                if (run >= run_classes.length[k] && start_byte < run_hint(area, k)) {
                    return "a free run starts before its class's hint";
                }
                if (area->gc_run_last_n[k] != 0 && run >= area->gc_run_last_n[k] &&
                    start_byte < area->gc_run_last_pos[k]) {
                    return "a free run starts before the last search's position";
                }
            }
        }
    }
    if (before_hint_area) {
        return "gc_last_free_area is not in the area list";
    }
    return nullptr;
}
