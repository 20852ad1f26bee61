// Interned strings: lookup, interning and the run-time pools.
//
// Invariants:
// - last_pool is the newest pool; following prev reaches the read-only main pool, then the
//   static pool. Pool p holds the numbers total_prev_len .. total_prev_len + len - 1.
// - Only the read-only main pool is sorted; the run-time pools are scanned linearly but are
//   filtered by their hash and length bytes before any byte comparison.
// - Once there are QSTR_INDEX_MIN run-time strings, qstr_index (open addressing, linear
//   probing, slots hold qstr numbers, 0 = empty) holds every one of them, at most two
//   thirds full;
//   without it (too few strings, or no room) the pools are scanned. A program with
//   thousands of names would otherwise spend most of its compile time in the scan.
// - qstr_runtime_filter has the bit of every (hash, length) pair in a run-time pool (and
//   perhaps more): a search whose bit is clear goes straight to the read-only pools.
// - Strings interned during a run live in character chunks on the collected heap. The open
//   chunk (qstr_last_chunk) grows in place while the heap allows; a chunk that cannot grow is
//   trimmed to its used bytes and closed. Chunks are allocated without triggering a
//   collection, so interning is safe while the caller holds unrooted heap pointers.
#include "py/qstr.h"

#include <cstring>

#include "py/gc.h"
#include "py/exception.h"
#include "py/state.h"

#define QSTR_CHUNK_MIN (128)
#define QSTR_INDEX_MIN (32)

// A run-time pool is one heap block: the record with its string pointers, then the hash
// bytes, then the length bytes.
static size_t pool_bytes(size_t alloc) {
    return sizeof(qstr_pool_t) + alloc * (sizeof(const char *) + sizeof(qstr_hash_t) + sizeof(qstr_len_t));
}

uint8_t qstr_shape_filter[QSTR_SHAPE_FILTER_BITS / 8];

static inline void shape_filter_add(const char *str, size_t len) {
    if (len != 0) {
        size_t bit = qstr_shape_bit(str, len);
        qstr_shape_filter[bit >> 3] |= (uint8_t)(1u << (bit & 7));
    }
}

uint32_t qstr_generation;

void qstr_init(void) {
    ++qstr_generation;
    // The read-only strings are in the filter from the start; run-time ones join as made.
    memset(qstr_shape_filter, 0, sizeof(qstr_shape_filter));
    for (const qstr_pool_t *pool = &ko_qstr_const_pool; pool != nullptr; pool = pool->prev) {
        for (size_t i = 0; i < pool->len; ++i) {
            shape_filter_add(pool->qstrs[i], pool->lengths[i]);
        }
    }
    KO_STATE_VM(last_pool) = &ko_qstr_const_pool;
    KO_STATE_VM(qstr_last_chunk) = nullptr;
    KO_STATE_VM(qstr_last_alloc) = 0;
    KO_STATE_VM(qstr_last_used) = 0;
    memset(KO_STATE_VM(qstr_runtime_filter), 0, sizeof(KO_STATE_VM(qstr_runtime_filter)));
    KO_STATE_VM(qstr_index) = nullptr;
    KO_STATE_VM(qstr_index_alloc) = 0;
    KO_STATE_VM(qstr_index_used) = 0;
}

// The index's own hash: all 32 bits of the text's hash, spread over the slots.
static inline size_t index_hash(const char *str, size_t len) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < len; ++i) {
        hash = (hash ^ (uint8_t)str[i]) * 16777619u;
    }
    return hash;
}

static void index_insert(uint16_t *index, size_t alloc, qstr q, const char *str, size_t len) {
    size_t mask = alloc - 1;
    size_t at = index_hash(str, len) & mask;
    while (index[at] != 0) {
        at = (at + 1) & mask;
    }
    index[at] = (uint16_t)q;
}

static void index_drop(void) {
    m_free(KO_STATE_VM(qstr_index));
    KO_STATE_VM(qstr_index) = nullptr;
    KO_STATE_VM(qstr_index_alloc) = 0;
    KO_STATE_VM(qstr_index_used) = 0;
}

// Rebuilds the index with `alloc` slots from the run-time pools; without room (or with
// numbers too large for a slot) the pools are left to the scan.
static void index_rebuild(size_t alloc) {
    uint16_t *index = (uint16_t *)m_malloc_maybe_without_collect(alloc * sizeof(uint16_t));
    index_drop();
    const qstr_pool_t *newest = KO_STATE_VM(last_pool);
    if (index == nullptr || newest->total_prev_len + newest->len > UINT16_MAX) {
        m_free(index);
        return;
    }
    memset(index, 0, alloc * sizeof(uint16_t));
    size_t used = 0;
    for (const qstr_pool_t *pool = newest; pool != &ko_qstr_const_pool; pool = pool->prev) {
        for (size_t at = 0; at < pool->len; ++at) {
            index_insert(index, alloc, pool->total_prev_len + at, pool->qstrs[at], pool->lengths[at]);
            ++used;
        }
    }
    KO_STATE_VM(qstr_index) = index;
    KO_STATE_VM(qstr_index_alloc) = alloc;
    KO_STATE_VM(qstr_index_used) = used;
}

// Records a new run-time string in the index, building or growing it when due.
static void index_add(qstr q, const char *str, size_t len) {
    size_t alloc = KO_STATE_VM(qstr_index_alloc);
    if (KO_STATE_VM(qstr_index) != nullptr && q <= UINT16_MAX && (KO_STATE_VM(qstr_index_used) + 1) * 3 <= alloc * 2) {
        index_insert(KO_STATE_VM(qstr_index), alloc, q, str, len);
        KO_STATE_VM(qstr_index_used) += 1;
        return;
    }
    size_t n_runtime = q + 1 - ko_qstr_const_pool.total_prev_len - ko_qstr_const_pool.len;
    if (n_runtime >= QSTR_INDEX_MIN) {
        size_t new_alloc = 2 * QSTR_INDEX_MIN;
        while (new_alloc < 2 * n_runtime) {
            new_alloc *= 2;
        }
        index_rebuild(new_alloc);
    }
}

// The run-time string equal to str, found through the index, or KO_QSTRnull.
static qstr index_find(const char *str, size_t len) {
    const uint16_t *index = KO_STATE_VM(qstr_index);
    size_t mask = KO_STATE_VM(qstr_index_alloc) - 1;
    for (size_t at = index_hash(str, len) & mask; index[at] != 0; at = (at + 1) & mask) {
        size_t q_len;
        const uint8_t *q_data = qstr_data(index[at], &q_len);
        if (q_len == len && memcmp(q_data, str, len) == 0) {
            return index[at];
        }
    }
    return KO_QSTRnull;
}

static inline size_t runtime_filter_bit(size_t hash, size_t len) {
    static_assert(sizeof(KO_STATE_VM(qstr_runtime_filter)) * 8 == 256 * 8, "8 length classes per hash");
    return (hash & 0xff) << 3 | (len & 7);
}

void qstr_reset(void) {
    qstr_init();
}

static inline const qstr_pool_t *find_pool(qstr q) {
    // The read-only strings (names of the built-ins, most attribute names) are the oldest:
    // answer them without walking the run-time pools in front of them.
    if (q < ko_qstr_const_pool.total_prev_len + ko_qstr_const_pool.len) {
        return q < ko_qstr_const_pool.total_prev_len ? &ko_qstr_static_pool : &ko_qstr_const_pool;
    }
    const qstr_pool_t *pool = KO_STATE_VM(last_pool);
    while (q < pool->total_prev_len) {
        pool = pool->prev;
    }
    return pool;
}

// Compares the query (len bytes) with a NUL-terminated pool string in byte order.
static int compare_query(const char *query, size_t len, const char *entry) {
    for (size_t i = 0; i < len; ++i) {
        unsigned char a = (unsigned char)query[i];
        unsigned char b = (unsigned char)entry[i];
        if (b == 0) {
            return 1;  // the entry is a proper prefix of the query (never read past its NUL)
        }
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    return 0;
}

// Binary search of a window of at most two entries: entry(i) gives the string of rank i.
template <typename Entry>
static void narrow_window(const char *str, size_t str_len, size_t n, Entry entry, size_t *low_out, size_t *high_out) {
    size_t low = 0;
    size_t high = n - 1;
    while (high - low > 1) {
        size_t mid = (low + high) / 2;
        if (compare_query(str, str_len, entry(mid)) > 0) {
            low = mid;
        } else {
            high = mid;
        }
    }
    *low_out = low;
    *high_out = high;
}

static inline bool entry_matches(const qstr_pool_t *pool, size_t at, const char *str, size_t str_len, size_t hash) {
    return pool->hashes[at] == hash && pool->lengths[at] == str_len && memcmp(pool->qstrs[at], str, str_len) == 0;
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    if (str_len == 0) {
        return KO_QSTR_;
    }
    if (str_len > QSTR_MAX_LEN || !qstr_may_be_interned(str, str_len)) {
        return KO_QSTRnull;  // longer than any interned string can be, or of no interned shape
    }
    return qstr_find_strn_hashed(str, str_len, qstr_compute_hash((const uint8_t *)str, str_len));
}

// Texts found interned recently, by hash and length: programs make the same few texts again
// and again (a slice equal to a literal, a dictionary key rebuilt from parts), and each would
// otherwise search the pools anew. An entry is checked against the pool's bytes before it is
// trusted, and holds only for the interning generation it was made in (within which the
// bytes of an interned string stay where they are, so the entry keeps their address).
#define QSTR_RECENT_ENTRIES (64)
struct qstr_recent_t {
    uint32_t generation;
    qstr q;
    const char *data;
    size_t len;
};
static qstr_recent_t qstr_recent[QSTR_RECENT_ENTRIES];

static inline qstr_recent_t *recent_entry(size_t hash, size_t len) {
    return &qstr_recent[(hash ^ (len * 0x25)) & (QSTR_RECENT_ENTRIES - 1)];
}

static qstr find_in_pools(const char *str, size_t str_len, size_t hash);

qstr qstr_find_strn_hashed(const char *str, size_t str_len, size_t hash) {
    if (str_len == 0) {
        return KO_QSTR_;
    }
    if (str_len > QSTR_MAX_LEN || !qstr_may_be_interned(str, str_len)) {
        return KO_QSTRnull;
    }
    qstr_recent_t *recent = recent_entry(hash, str_len);
    if (recent->generation == qstr_generation && recent->q != KO_QSTRnull && recent->len == str_len &&
        memcmp(recent->data, str, str_len) == 0) {
        return recent->q;
    }
    qstr q = find_in_pools(str, str_len, hash);
    if (q != KO_QSTRnull) {
        size_t len;
        recent->data = (const char *)qstr_data(q, &len);
        recent->len = len;
        recent->generation = qstr_generation;
        recent->q = q;
    }
    return q;
}

// The search behind qstr_find_strn_hashed.
static qstr find_in_pools(const char *str, size_t str_len, size_t hash) {
    const bool maybe_rom = (ko_qstr_rom_hash_len_bits[hash] >> (str_len % 32)) & 1;
    const size_t bit = runtime_filter_bit(hash, str_len);
    const bool maybe_runtime = (KO_STATE_VM(qstr_runtime_filter)[bit >> 3] >> (bit & 7)) & 1;
    const qstr_pool_t *first = maybe_runtime ? KO_STATE_VM(last_pool) : &ko_qstr_const_pool;
    if (maybe_runtime && KO_STATE_VM(qstr_index) != nullptr) {
        qstr q = index_find(str, str_len);
        if (q != KO_QSTRnull) {
            return q;
        }
        first = &ko_qstr_const_pool;
    }
    for (const qstr_pool_t *pool = first; pool != nullptr; pool = pool->prev) {
        if (pool->len == 0) {
            continue;
        }
        if (pool == &ko_qstr_const_pool && !maybe_rom) {
            break;  // the two read-only pools are the oldest
        }
        size_t low, high;
        if (pool->is_sorted) {
            narrow_window(str, str_len, pool->len, [pool](size_t i) { return pool->qstrs[i]; }, &low, &high);
        } else if (pool == &ko_qstr_static_pool) {
            // The static pool's order is fixed by the precompiled-file format; search it
            // through its sorted index instead of scanning it.
            const uint8_t *sorted = ko_qstr_static_pool_sorted;
            narrow_window(str, str_len, KO_QSTR_STATIC_POOL_LEN - 2,
                          [pool, sorted](size_t i) { return pool->qstrs[sorted[i]]; }, &low, &high);
            for (size_t r = low; r <= high; ++r) {
                if (entry_matches(pool, sorted[r], str, str_len, hash)) {
                    return sorted[r];
                }
            }
            continue;
        } else {
            low = 0;
            high = pool->len - 1;
        }
        for (size_t at = low; at <= high; ++at) {
            if (entry_matches(pool, at, str, str_len, hash)) {
                return pool->total_prev_len + at;
            }
        }
    }
    return KO_QSTRnull;
}

// Appends a string already copied into a chunk to the newest pool, growing the chain.
static qstr add_to_pool(const char *q_ptr, size_t len, size_t hash) {
    const qstr_pool_t *last = KO_STATE_VM(last_pool);
    if (last->len >= last->alloc) {
        size_t new_alloc = last->alloc * 2;
        qstr_pool_t *pool = (qstr_pool_t *)m_malloc_maybe(pool_bytes(new_alloc));
        if (pool == nullptr) {
            // Close the chunk so a later attempt starts from a consistent state.
            KO_STATE_VM(qstr_last_chunk) = nullptr;
            m_malloc_fail(new_alloc);
        }
        pool->hashes = (qstr_hash_t *)(pool->qstrs + new_alloc);
        pool->lengths = (qstr_len_t *)(pool->hashes + new_alloc);
        pool->prev = last;
        pool->total_prev_len = last->total_prev_len + last->len;
        pool->is_sorted = 0;
        pool->alloc = new_alloc;
        pool->len = 0;
        KO_STATE_VM(last_pool) = pool;
        last = pool;
    }
    qstr_pool_t *pool = (qstr_pool_t *)last;  // run-time pools are writable
    size_t at = pool->len;
    ((qstr_hash_t *)pool->hashes)[at] = (qstr_hash_t)hash;
    const size_t bit = runtime_filter_bit(hash, len);
    KO_STATE_VM(qstr_runtime_filter)[bit >> 3] |= (uint8_t)(1u << (bit & 7));
    shape_filter_add(q_ptr, len);
    ((qstr_len_t *)pool->lengths)[at] = (qstr_len_t)len;
    pool->qstrs[at] = q_ptr;
    pool->len = at + 1;
    qstr q = pool->total_prev_len + at;
    index_add(q, q_ptr, len);
    return q;
}

qstr qstr_from_strn(const char *str, size_t len) {
    qstr q = qstr_find_strn(str, len);
    if (q != KO_QSTRnull) {
        return q;
    }
    if (len > QSTR_MAX_LEN) {
        ko_raise_msg(&ko_type_RuntimeError, KO_ERROR_TEXT("name too long"));
    }
    size_t n_bytes = len + 1;

    char *chunk = KO_STATE_VM(qstr_last_chunk);
    if (chunk != nullptr && KO_STATE_VM(qstr_last_used) + n_bytes > KO_STATE_VM(qstr_last_alloc)) {
        // Try to extend the open chunk in place; otherwise trim it and close it.
        size_t grown = KO_STATE_VM(qstr_last_alloc) + n_bytes;
        if (gc_realloc(chunk, grown, false) != nullptr) {
            KO_STATE_VM(qstr_last_alloc) = grown;
        } else {
            gc_realloc(chunk, KO_STATE_VM(qstr_last_used), false);
            KO_STATE_VM(qstr_last_chunk) = nullptr;
        }
    }
    if (KO_STATE_VM(qstr_last_chunk) == nullptr) {
        size_t al = n_bytes < QSTR_CHUNK_MIN ? QSTR_CHUNK_MIN : n_bytes;
        // Chunks hold no pointers and must not trigger a collection (see the header).
        bool auto_collect = KO_STATE_MEM(gc_auto_collect_enabled) != 0;
        KO_STATE_MEM(gc_auto_collect_enabled) = 0;
        chunk = (char *)gc_alloc(al, GC_ALLOC_FLAG_DO_NOT_SCAN);
        if (chunk == nullptr) {
            al = n_bytes;
            chunk = (char *)gc_alloc(al, GC_ALLOC_FLAG_DO_NOT_SCAN);
        }
        KO_STATE_MEM(gc_auto_collect_enabled) = auto_collect;
        if (chunk == nullptr) {
            m_malloc_fail(n_bytes);
        }
        KO_STATE_VM(qstr_last_chunk) = chunk;
        KO_STATE_VM(qstr_last_alloc) = al;
        KO_STATE_VM(qstr_last_used) = 0;
    }

    char *q_ptr = KO_STATE_VM(qstr_last_chunk) + KO_STATE_VM(qstr_last_used);
    memcpy(q_ptr, str, len);
    q_ptr[len] = '\0';
    KO_STATE_VM(qstr_last_used) += n_bytes;
    size_t hash = qstr_compute_hash((const uint8_t *)q_ptr, len);
    return add_to_pool(q_ptr, len, hash);
}

qstr qstr_from_str(const char *str) {
    return qstr_from_strn(str, strlen(str));
}

size_t qstr_hash(qstr q) {
    const qstr_pool_t *pool = find_pool(q);
    return pool->hashes[q - pool->total_prev_len];
}

size_t qstr_len(qstr q) {
    const qstr_pool_t *pool = find_pool(q);
    return pool->lengths[q - pool->total_prev_len];
}

const char *qstr_str(qstr q) {
    const qstr_pool_t *pool = find_pool(q);
    return pool->qstrs[q - pool->total_prev_len];
}

const uint8_t *qstr_data(qstr q, size_t *len) {
    const qstr_pool_t *pool = find_pool(q);
    size_t at = q - pool->total_prev_len;
    *len = pool->lengths[at];
    return (const uint8_t *)pool->qstrs[at];
}

void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes, size_t *n_total_bytes) {
    *n_pool = 0;
    *n_qstr = 0;
    *n_str_data_bytes = 0;
    *n_total_bytes = 0;
    for (const qstr_pool_t *pool = KO_STATE_VM(last_pool); pool != nullptr && pool != &ko_qstr_const_pool;
         pool = pool->prev) {
        *n_pool += 1;
        *n_qstr += pool->len;
        for (size_t i = 0; i < pool->len; i++) {
            *n_str_data_bytes += pool->lengths[i] + 1;
        }
        *n_total_bytes += pool_bytes(pool->alloc);
    }
    *n_total_bytes += *n_str_data_bytes;
}
