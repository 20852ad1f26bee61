// A two-level segregated-fit allocator.
//
// Invariants:
// - A pool is a sequence of blocks laid end to end and closed by an end marker (a used block
//   of size 0). Each block has a header {prev_phys, size}; the payload follows it and is
//   `size` bytes, a multiple of TLSF_ALIGN and at least MIN_PAYLOAD. The next block begins
//   right after the payload. prev_phys is NULL for a pool's first block.
// - Bit FREE of the size word marks a free block. Every free block is in exactly one list,
//   the one its size maps to; its payload holds the list links.
// - No two free blocks are physically adjacent (free merges neighbours).
// - fl_bitmap bit i is set iff some sl_bitmap[i] bit is set; sl_bitmap[i] bit j is set iff
//   list (i, j) is non-empty.
// - List (0, j) holds blocks of exactly 8j bytes; list (i, j) for i > 0 holds blocks in
//   [(SL_COUNT + j) << (i + FL_SHIFT - 1 - SL_LOG2), (SL_COUNT + j + 1) << ...).
#include "shared/tlsf/tlsf.h"

#include <cstring>

namespace {

struct block_t {
    block_t *prev_phys;
    size_t size;  // payload bytes | FREE
    // Only in free blocks (the first bytes of the payload):
    block_t *next_free;
    block_t *prev_free;
};

constexpr size_t FREE = 1;
constexpr size_t HEADER = 2 * sizeof(size_t);
constexpr size_t MIN_PAYLOAD = 2 * sizeof(void *) > TLSF_ALIGN ? 2 * sizeof(void *) : TLSF_ALIGN;
constexpr size_t MAX_PAYLOAD = ((size_t)1 << TLSF_FL_MAX) - TLSF_ALIGN;

static_assert(HEADER % TLSF_ALIGN == 0, "headers keep payloads aligned");
static_assert(TLSF_SL_COUNT <= 32 && TLSF_FL_COUNT <= 32, "bitmaps are 32-bit words");

}  // namespace

struct tlsf_control_t {
    uint32_t fl_bitmap;
    uint32_t sl_bitmap[TLSF_FL_COUNT];
    block_t *lists[TLSF_FL_COUNT][TLSF_SL_COUNT];
    tlsf_pool_t first_pool;
};

namespace {

inline int fls(size_t x) {
    return 31 - __builtin_clz((uint32_t)x);
}

inline int ffs_(uint32_t x) {
    return __builtin_ctz(x);
}

inline size_t block_size(const block_t *b) {
    return b->size & ~FREE;
}

inline bool block_is_free(const block_t *b) {
    return (b->size & FREE) != 0;
}

inline void *block_payload(const block_t *b) {
    return (uint8_t *)b + HEADER;
}

inline block_t *payload_block(const void *p) {
    return (block_t *)((uint8_t *)p - HEADER);
}

inline block_t *block_next(const block_t *b) {
    return (block_t *)((uint8_t *)block_payload(b) + block_size(b));
}

inline size_t align_up(size_t n) {
    return (n + (TLSF_ALIGN - 1)) & ~(size_t)(TLSF_ALIGN - 1);
}

// The list a block of this size belongs to.
inline void mapping_insert(size_t size, int *fl, int *sl) {
    if (size < TLSF_SMALL_BLOCK) {
        *fl = 0;
        *sl = (int)(size / (TLSF_SMALL_BLOCK / TLSF_SL_COUNT));
    } else {
        int f = fls(size);
        *sl = (int)((size >> (f - TLSF_SL_LOG2)) ^ TLSF_SL_COUNT);
        *fl = f - (TLSF_FL_SHIFT - 1);
    }
}

// The first list whose every block can hold this size.
inline void mapping_search(size_t size, int *fl, int *sl) {
    if (size >= TLSF_SMALL_BLOCK) {
        size += ((size_t)1 << (fls(size) - TLSF_SL_LOG2)) - 1;
    }
    mapping_insert(size, fl, sl);
}

// The smallest size a block in list (fl, sl) can have.
inline size_t list_lower_bound(int fl, int sl) {
    if (fl == 0) {
        return (size_t)sl * (TLSF_SMALL_BLOCK / TLSF_SL_COUNT);
    }
    return (size_t)(TLSF_SL_COUNT + sl) << (fl + TLSF_FL_SHIFT - 1 - TLSF_SL_LOG2);
}

void insert_free(tlsf_control_t *t, block_t *b) {
    int fl, sl;
    mapping_insert(block_size(b), &fl, &sl);
    block_t *head = t->lists[fl][sl];
    b->next_free = head;
    b->prev_free = nullptr;
    if (head != nullptr) {
        head->prev_free = b;
    }
    t->lists[fl][sl] = b;
    t->fl_bitmap |= 1u << fl;
    t->sl_bitmap[fl] |= 1u << sl;
}

void remove_free(tlsf_control_t *t, block_t *b) {
    int fl, sl;
    mapping_insert(block_size(b), &fl, &sl);
    if (b->prev_free != nullptr) {
        b->prev_free->next_free = b->next_free;
    } else {
        t->lists[fl][sl] = b->next_free;
    }
    if (b->next_free != nullptr) {
        b->next_free->prev_free = b->prev_free;
    }
    if (t->lists[fl][sl] == nullptr) {
        t->sl_bitmap[fl] &= ~(1u << sl);
        if (t->sl_bitmap[fl] == 0) {
            t->fl_bitmap &= ~(1u << fl);
        }
    }
}

// A free block from the first non-empty list at or above (fl, sl), or NULL.
block_t *find_suitable(tlsf_control_t *t, int fl, int sl) {
    uint32_t sl_map = t->sl_bitmap[fl] & (~0u << sl);
    if (sl_map == 0) {
        uint32_t fl_map = fl + 1 < 32 ? t->fl_bitmap & (~0u << (fl + 1)) : 0;
        if (fl_map == 0) {
            return nullptr;
        }
        fl = ffs_(fl_map);
        sl_map = t->sl_bitmap[fl];
    }
    sl = ffs_(sl_map);
    return t->lists[fl][sl];
}

// Makes `size` the payload of block b (free or used, not in a list) and returns the rest,
// beyond it, to the free lists when it is big enough to be a block of its own.
void trim(tlsf_control_t *t, block_t *b, size_t size) {
    size_t have = block_size(b);
    if (have < size + HEADER + MIN_PAYLOAD) {
        return;
    }
    block_t *rest = (block_t *)((uint8_t *)block_payload(b) + size);
    rest->prev_phys = b;
    rest->size = (have - size - HEADER) | FREE;
    b->size = size | (b->size & FREE);
    block_t *after = block_next(rest);
    after->prev_phys = rest;
    if (block_is_free(after)) {
        // Keep free neighbours merged (possible when a used block shrinks).
        remove_free(t, after);
        rest->size += HEADER + block_size(after);
        block_next(rest)->prev_phys = rest;
    }
    insert_free(t, rest);
}

// Requested bytes as a payload size, or 0 if impossible.
inline size_t adjust_request(size_t bytes) {
    if (bytes == 0 || bytes > MAX_PAYLOAD) {
        return 0;
    }
    size_t size = align_up(bytes);
    return size < MIN_PAYLOAD ? MIN_PAYLOAD : size;
}

}  // namespace

size_t tlsf_size(void) {
    return align_up(sizeof(tlsf_control_t));
}

size_t tlsf_pool_overhead(void) {
    return 2 * HEADER;
}

size_t tlsf_alloc_overhead(void) {
    return HEADER;
}

tlsf_t tlsf_create(void *mem) {
    if (((uintptr_t)mem % TLSF_ALIGN) != 0) {
        return nullptr;
    }
    tlsf_control_t *t = (tlsf_control_t *)mem;
    memset(t, 0, sizeof(*t));
    return t;
}

tlsf_t tlsf_create_with_pool(void *mem, size_t bytes) {
    uint8_t *start = (uint8_t *)align_up((uintptr_t)mem);
    size_t lost = (size_t)(start - (uint8_t *)mem);
    if (bytes < lost + tlsf_size() + tlsf_pool_overhead() + MIN_PAYLOAD) {
        return nullptr;
    }
    tlsf_t t = tlsf_create(start);
    t->first_pool = tlsf_add_pool(t, start + tlsf_size(), bytes - lost - tlsf_size());
    return t;
}

tlsf_pool_t tlsf_get_pool(tlsf_t tlsf) {
    return tlsf->first_pool;
}

tlsf_pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes) {
    uint8_t *start = (uint8_t *)align_up((uintptr_t)mem);
    size_t lost = (size_t)(start - (uint8_t *)mem);
    if (bytes < lost + tlsf_pool_overhead() + MIN_PAYLOAD) {
        return nullptr;
    }
    size_t size = (bytes - lost - tlsf_pool_overhead()) & ~(size_t)(TLSF_ALIGN - 1);
    if (size > MAX_PAYLOAD) {
        size = MAX_PAYLOAD;
    }
    block_t *b = (block_t *)start;
    b->prev_phys = nullptr;
    b->size = size | FREE;
    block_t *end = block_next(b);
    end->prev_phys = b;
    end->size = 0;
    insert_free(tlsf, b);
    return start;
}

void *tlsf_malloc(tlsf_t tlsf, size_t bytes) {
    size_t size = adjust_request(bytes);
    if (size == 0) {
        return nullptr;
    }
    int fl, sl;
    mapping_search(size, &fl, &sl);
    if (fl >= TLSF_FL_COUNT) {
        return nullptr;
    }
    block_t *b = find_suitable(tlsf, fl, sl);
    if (b == nullptr) {
        return nullptr;
    }
    remove_free(tlsf, b);
    b->size &= ~FREE;
    trim(tlsf, b, size);
    return block_payload(b);
}

void tlsf_free(tlsf_t tlsf, void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    block_t *b = payload_block(ptr);
    if (block_is_free(b)) {
        return;
    }
    b->size |= FREE;
    block_t *prev = b->prev_phys;
    if (prev != nullptr && block_is_free(prev)) {
        remove_free(tlsf, prev);
        prev->size += HEADER + block_size(b);
        b = prev;
        block_next(b)->prev_phys = b;
    }
    block_t *next = block_next(b);
    if (block_is_free(next)) {
        remove_free(tlsf, next);
        b->size += HEADER + block_size(next);
        block_next(b)->prev_phys = b;
    }
    insert_free(tlsf, b);
}

void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t bytes) {
    if (ptr == nullptr) {
        return tlsf_malloc(tlsf, bytes);
    }
    if (bytes == 0) {
        tlsf_free(tlsf, ptr);
        return nullptr;
    }
    size_t size = adjust_request(bytes);
    if (size == 0) {
        return nullptr;
    }
    block_t *b = payload_block(ptr);
    size_t have = block_size(b);
    if (size <= have) {
        trim(tlsf, b, size);
        return ptr;
    }
    block_t *next = block_next(b);
    if (block_is_free(next) && have + HEADER + block_size(next) >= size) {
        remove_free(tlsf, next);
        b->size += HEADER + block_size(next);
        block_next(b)->prev_phys = b;
        trim(tlsf, b, size);
        return ptr;
    }
    void *moved = tlsf_malloc(tlsf, bytes);
    if (moved == nullptr) {
        return nullptr;
    }
    memcpy(moved, ptr, have);
    tlsf_free(tlsf, ptr);
    return moved;
}

size_t tlsf_block_size(const void *ptr) {
    return ptr == nullptr ? 0 : block_size(payload_block(ptr));
}

size_t tlsf_fit_size(size_t block_size_) {
    if (block_size_ < MIN_PAYLOAD) {
        return 0;
    }
    int fl, sl;
    mapping_insert(block_size_ & ~(size_t)(TLSF_ALIGN - 1), &fl, &sl);
    return list_lower_bound(fl, sl);
}

size_t tlsf_largest_request(tlsf_t tlsf) {
    if (tlsf->fl_bitmap == 0) {
        return 0;
    }
    int fl = fls(tlsf->fl_bitmap);
    int sl = fls(tlsf->sl_bitmap[fl]);
    return list_lower_bound(fl, sl);
}

void tlsf_walk_pool(tlsf_pool_t pool, tlsf_walker_t walker, void *user) {
    for (block_t *b = (block_t *)pool; b != nullptr && block_size(b) != 0; b = block_next(b)) {
        walker(block_payload(b), block_size(b), !block_is_free(b), user);
    }
}

const char *tlsf_check_pool(tlsf_pool_t pool) {
    block_t *prev = nullptr;
    block_t *b = (block_t *)pool;
    if (b->prev_phys != nullptr) {
        return "first block has a predecessor";
    }
    for (;;) {
        if (b->prev_phys != prev) {
            return "broken physical chain";
        }
        size_t size = block_size(b);
        if (size == 0) {
            return block_is_free(b) ? "end marker is free" : nullptr;
        }
        if (size % TLSF_ALIGN != 0 || size < MIN_PAYLOAD) {
            return "bad block size";
        }
        if (prev != nullptr && block_is_free(prev) && block_is_free(b)) {
            return "adjacent free blocks";
        }
        prev = b;
        b = block_next(b);
    }
}

const char *tlsf_check(tlsf_t tlsf) {
    for (int fl = 0; fl < TLSF_FL_COUNT; ++fl) {
        bool fl_set = (tlsf->fl_bitmap >> fl) & 1;
        if (fl_set != (tlsf->sl_bitmap[fl] != 0)) {
            return "first-level bitmap disagrees";
        }
        for (int sl = 0; sl < TLSF_SL_COUNT; ++sl) {
            block_t *head = tlsf->lists[fl][sl];
            bool sl_set = (tlsf->sl_bitmap[fl] >> sl) & 1;
            if (sl_set != (head != nullptr)) {
                return "second-level bitmap disagrees";
            }
            block_t *prev = nullptr;
            for (block_t *b = head; b != nullptr; b = b->next_free) {
                if (!block_is_free(b)) {
                    return "used block in a free list";
                }
                if (b->prev_free != prev) {
                    return "broken free list";
                }
                int f, s;
                mapping_insert(block_size(b), &f, &s);
                if (f != fl || s != sl) {
                    return "block in the wrong list";
                }
                prev = b;
            }
        }
    }
    if (tlsf->first_pool != nullptr) {
        return tlsf_check_pool(tlsf->first_pool);
    }
    return nullptr;
}
