// Arbitrary-precision integers (see py/mpz.h for the invariants of mpz_t).
//
// The file has two layers. The digit-vector layer (mpn_*) works on raw arrays of 16-bit
// digits whose sizes the caller provides; it never allocates. The mpz layer above it owns
// signs, buffer growth, aliasing of destinations and the choice of algorithm by size:
// - multiplication: schoolbook below KARATSUBA_THRESHOLD digits, Karatsuba above, with
//   unbalanced operands cut into pieces of the shorter one's size; both run on 32-bit limbs
//   (pairs of digits) with 64-bit products, which 32-bit cores compute in one instruction;
// - division: by one limb, and each quotient estimate of Knuth's algorithm D, with a
//   precomputed reciprocal of the divisor (no 64-by-32 division in the loops, which 32-bit
//   cores make a library call); for large divisors with large quotients a reciprocal
//   computed by Newton's iteration and Barrett reduction on blocks of the divisor's size;
// - text: powers of two straight from the bits; other bases by repeated division by the
//   largest power of the base below 2^32 (three such divisions side by side in one pass for
//   decimal), and for long numbers a divide-and-conquer split by the base's repeated
//   squares; from text two groups of digits a multiply-add pass, long texts split in halves.
// Temporaries come from the collected heap (unscanned) and are freed as soon as they are
// done with; a raise in between leaves them to the collector.

#include "py/mpz.h"

#include <cmath>
#include <cstring>

#include "py/malloc.h"
#include "py/misc.h"

typedef mpz_dig_t dig_t;
typedef mpz_dbl_dig_t ddig_t;
typedef mpz_dbl_dig_signed_t sddig_t;

#define DIG_BITS (MPZ_DIG_SIZE)
// The alloc field has 30 bits; beyond this many digits an allocation is refused outright.
#define MPZ_MAX_DIG ((size_t)1 << 27)

#define KARATSUBA_THRESHOLD (64)
#define RECIP_THRESHOLD (60)
#define FAST_DIV_THRESHOLD (120)
// Numbers of more digits than this convert to text by divide and conquer (about 14000
// decimal digits: below that, the chunked division is faster than the divisions of a split).
#define STR_DC_THRESHOLD (3000)

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define MPZ_LIMB_VIEWS (1)  // a 4-byte aligned digit array is its own limb array
#else
#define MPZ_LIMB_VIEWS (0)
#endif

// Two digits read and written as one 32-bit word whose low half is the pair's first digit: a
// single access of any alignment on little-endian cores.
static inline uint32_t dig_pair_load(const dig_t *p) {
#if MPZ_LIMB_VIEWS
    uint32_t w;
    memcpy(&w, p, sizeof(w));
    return w;
#else
    return (uint32_t)p[0] | ((uint32_t)p[1] << 16);
#endif
}
static inline void dig_pair_store(dig_t *p, uint32_t w) {
#if MPZ_LIMB_VIEWS
    memcpy(p, &w, sizeof(w));
#else
    p[0] = (dig_t)w;
    p[1] = (dig_t)(w >> 16);
#endif
}

// ---------------------------------------------------------------------------
// Memory.

[[noreturn]] static void too_big(void) {
    m_malloc_fail(SIZE_MAX / 2);
}

static dig_t *dig_alloc(size_t n) {
    if (n > MPZ_MAX_DIG) {
        too_big();
    }
    return (dig_t *)m_malloc_helper((n == 0 ? 1 : n) * sizeof(dig_t), M_MALLOC_RAISE);
}

static void dig_free(dig_t *d) {
    if (d != nullptr) {
        m_free(d);
    }
}

// Makes room for `need` digits (at least two), keeping the current ones.
static void mpz_need_dig(mpz_t *z, size_t need) {
    if (need < MPZ_NUM_DIG_FOR_INT) {
        need = MPZ_NUM_DIG_FOR_INT;
    }
    if (need <= z->alloc) {
        return;
    }
    KO_ASSERT(!z->fixed_dig);  // a fixed digit buffer never grows
    if (need > MPZ_MAX_DIG) {
        too_big();
    }
    // Heap blocks are 16 bytes, so rounding to 8 digits costs no memory.
    size_t n = KO_ALIGN_UP(need, 8);
    if (z->dig == nullptr) {
        z->dig = dig_alloc(n);
    } else {
        z->dig = (dig_t *)m_realloc(z->dig, n * sizeof(dig_t));
    }
    z->alloc = n;
}

// Replaces z's buffer by `buf` (a heap block of `alloc` digits).
static void mpz_take_buf(mpz_t *z, dig_t *buf, size_t alloc, size_t len, bool neg) {
    KO_ASSERT(!z->fixed_dig);
    dig_free(z->dig);
    z->dig = buf;
    z->alloc = alloc;
    z->len = len;
    z->neg = len != 0 && neg;
}

// Moves src into dest (src becomes an empty zero).
static void mpz_move(mpz_t *dest, mpz_t *src) {
    if (dest == src) {
        return;
    }
    if (src->fixed_dig) {
        mpz_set(dest, src);
        return;
    }
    mpz_take_buf(dest, src->dig, src->alloc, src->len, src->neg);
    mpz_init_zero(src);
}

static inline void mpz_set_len_sign(mpz_t *z, size_t len, bool neg) {
    z->len = len;
    z->neg = len != 0 && neg;
}

// ---------------------------------------------------------------------------
// Digit vectors.

static inline size_t mpn_norm(const dig_t *d, size_t n) {
    while (n > 0 && d[n - 1] == 0) {
        --n;
    }
    return n;
}

static int mpn_cmp(const dig_t *a, size_t an, const dig_t *b, size_t bn) {
    if (an != bn) {
        return an < bn ? -1 : 1;
    }
    while (an-- > 0) {
        if (a[an] != b[an]) {
            return a[an] < b[an] ? -1 : 1;
        }
    }
    return 0;
}

// r = a + b for an >= bn; r has room for an + 1 digits and may alias a or b. Returns the
// length (an or an + 1).
static size_t mpn_add(dig_t *r, const dig_t *a, size_t an, const dig_t *b, size_t bn) {
    ddig_t c = 0;
    size_t i = 0;
    if (MPZ_LIMB_VIEWS) {
        // Two digits a step with a 64-bit sum (r may alias a or b only at the same offset).
        uint64_t c2 = 0;
        for (; i + 2 <= bn; i += 2) {
            c2 += (uint64_t)dig_pair_load(a + i) + dig_pair_load(b + i);
            dig_pair_store(r + i, (uint32_t)c2);
            c2 >>= 32;
        }
        for (; c2 != 0 && i + 2 <= an && i >= bn; i += 2) {
            c2 += dig_pair_load(a + i);
            dig_pair_store(r + i, (uint32_t)c2);
            c2 >>= 32;
        }
        c = (ddig_t)c2;
    }
    for (; i < bn; ++i) {
        c += (ddig_t)a[i] + b[i];
        r[i] = (dig_t)c;
        c >>= DIG_BITS;
    }
    if (c == 0 && r != a) {
        memcpy(r + i, a + i, (an - i) * sizeof(dig_t));
        return an;
    }
    for (; i < an; ++i) {
        c += a[i];
        r[i] = (dig_t)c;
        c >>= DIG_BITS;
        if (c == 0 && r == a) {
            return an;  // the rest is in place already
        }
    }
    if (c != 0) {
        r[i++] = (dig_t)c;
    }
    return i;
}

// r = a - b for a >= b (an >= bn); may alias. Returns the normalised length.
static size_t mpn_sub(dig_t *r, const dig_t *a, size_t an, const dig_t *b, size_t bn) {
    sddig_t br = 0;
    size_t i = 0;
    if (MPZ_LIMB_VIEWS) {
        // Two digits a step with a 64-bit difference.
        uint32_t br2 = 0;
        for (; i + 2 <= bn; i += 2) {
            uint64_t t = (uint64_t)dig_pair_load(a + i) - dig_pair_load(b + i) - br2;
            dig_pair_store(r + i, (uint32_t)t);
            br2 = (uint32_t)(t >> 63);
        }
        br = -(sddig_t)br2;
    }
    for (; i < bn; ++i) {
        br += (sddig_t)a[i] - (sddig_t)b[i];
        r[i] = (dig_t)br;
        br >>= DIG_BITS;  // 0 or -1
    }
    for (; i < an; ++i) {
        if (br == 0) {
            if (r != a) {
                memcpy(r + i, a + i, (an - i) * sizeof(dig_t));
            }
            break;
        }
        br += a[i];
        r[i] = (dig_t)br;
        br >>= DIG_BITS;
    }
    return mpn_norm(r, an);
}

// r[0, rn) += a[0, an) for an <= rn. Returns the carry out of r.
static ddig_t mpn_add_into(dig_t *r, size_t rn, const dig_t *a, size_t an) {
    ddig_t c = 0;
    size_t i = 0;
    for (; i < an; ++i) {
        c += (ddig_t)r[i] + a[i];
        r[i] = (dig_t)c;
        c >>= DIG_BITS;
    }
    for (; c != 0 && i < rn; ++i) {
        c += r[i];
        r[i] = (dig_t)c;
        c >>= DIG_BITS;
    }
    return c;
}

// r[0, an + bn) = a * b for an >= bn, one 16-bit digit at a time. r must not overlap a or b.
static void mpn_mul_basecase16(dig_t *r, const dig_t *a, size_t an, const dig_t *b, size_t bn) {
    memset(r, 0, an * sizeof(dig_t));
    for (size_t j = 0; j < bn; ++j) {
        ddig_t bj = b[j];
        ddig_t c = 0;
        dig_t *rj = r + j;
        if (bj != 0) {
            // (2^16 - 1)^2 + 2 * (2^16 - 1) = 2^32 - 1: the sum never overflows.
            for (size_t i = 0; i < an; ++i) {
                c += bj * a[i] + rj[i];
                rj[i] = (dig_t)c;
                c >>= DIG_BITS;
            }
        }
        rj[an] = (dig_t)c;
    }
}

// Packs n digits into (n + 1) / 2 32-bit limbs.
static void limbs_pack(uint32_t *l, const dig_t *d, size_t n) {
    size_t i = 0;
    for (; i + 1 < n; i += 2) {
        l[i / 2] = (uint32_t)d[i] | ((uint32_t)d[i + 1] << DIG_BITS);
    }
    if (i < n) {
        l[i / 2] = d[i];
    }
}

// Limbs of the basecase product: pieces of `a` of this many limbs times at most
// KARATSUBA_THRESHOLD / 2 limbs of `b`, on the C stack.
#define MUL_LIMB_CHUNK (32)

// r[0, an + bn) = a * b for a multiplier b of one or two digits (one limb: the common
// k * x), two digits of a per multiplication, on little-endian cores (MPZ_LIMB_VIEWS). r may
// be a itself: each pair of digits is read before the pair at the same place is written.
static void mpn_mul_limb(dig_t *r, const dig_t *a, size_t an, const dig_t *b, size_t bn) {
    uint32_t m = bn == 1 ? b[0] : dig_pair_load(b);
    uint64_t c = 0;
    size_t i = 0;
    for (; i + 2 <= an; i += 2) {
        uint64_t t = (uint64_t)dig_pair_load(a + i) * m + c;
        dig_pair_store(r + i, (uint32_t)t);
        c = t >> 32;
    }
    for (; i < an + bn; ++i) {
        uint64_t t = (i < an ? (uint64_t)a[i] * m : 0) + c;
        r[i] = (dig_t)t;
        c = t >> DIG_BITS;
    }
}

// r[0, an + bn) = a * b for an >= bn (bn < KARATSUBA_THRESHOLD), r not overlapping a or b.
// Pairs of digits are multiplied as 32-bit limbs with 64-bit products: a quarter of the
// multiplications of the digit loop, and what 32-bit cores do in one instruction.
static void mpn_mul_basecase(dig_t *r, const dig_t *a, size_t an, const dig_t *b, size_t bn) {
    if (bn <= 2 && MPZ_LIMB_VIEWS) {
        mpn_mul_limb(r, a, an, b, bn);
        return;
    }
    if (bn < 4) {
        mpn_mul_basecase16(r, a, an, b, bn);
        return;
    }
    uint32_t bl[(KARATSUBA_THRESHOLD + 1) / 2];
    uint32_t al[MUL_LIMB_CHUNK];
    uint32_t rl[MUL_LIMB_CHUNK + (KARATSUBA_THRESHOLD + 1) / 2];
    size_t bln = (bn + 1) / 2;
    limbs_pack(bl, b, bn);
    memset(r, 0, (an + bn) * sizeof(dig_t));
    for (size_t off = 0; off < an; off += 2 * MUL_LIMB_CHUNK) {
        size_t cn = an - off < 2 * MUL_LIMB_CHUNK ? an - off : 2 * MUL_LIMB_CHUNK;
        size_t aln = (cn + 1) / 2;
        limbs_pack(al, a + off, cn);
        memset(rl, 0, aln * sizeof(uint32_t));
        for (size_t j = 0; j < bln; ++j) {
            uint64_t bj = bl[j];
            uint32_t c = 0;
            uint32_t *rj = rl + j;
            // (2^32 - 1)^2 + 2 * (2^32 - 1) = 2^64 - 1: no overflow.
            for (size_t i = 0; i < aln; ++i) {
                uint64_t t = bj * al[i] + rj[i] + c;
                rj[i] = (uint32_t)t;
                c = (uint32_t)(t >> 32);
            }
            rj[aln] = c;
        }
        // Add the piece's product (cn + bn digits, the top limb half possibly beyond) at off.
        size_t pn = cn + bn;
        dig_t tmp[2 * (MUL_LIMB_CHUNK + (KARATSUBA_THRESHOLD + 1) / 2)];
        for (size_t i = 0; i < pn; ++i) {
            tmp[i] = (dig_t)(rl[i / 2] >> (DIG_BITS * (i & 1)));
        }
        mpn_add_into(r + off, an + bn - off, tmp, pn);
    }
}

// ---- Karatsuba multiplication on 32-bit limbs (pairs of digits) with 64-bit intermediates.

typedef uint32_t limb_t;

#define KARATSUBA_LIMBS (KARATSUBA_THRESHOLD / 2)

// r[0, rn) += a[0, an) for an <= rn; returns the carry out of r.
static limb_t l_add_into(limb_t *r, size_t rn, const limb_t *a, size_t an) {
    uint64_t c = 0;
    size_t i = 0;
    for (; i < an; ++i) {
        c += (uint64_t)r[i] + a[i];
        r[i] = (limb_t)c;
        c >>= 32;
    }
    for (; c != 0 && i < rn; ++i) {
        c += r[i];
        r[i] = (limb_t)c;
        c >>= 32;
    }
    return (limb_t)c;
}

// r[0, rn) -= a[0, an) for an <= rn; returns the borrow out of r.
static limb_t l_sub_from(limb_t *r, size_t rn, const limb_t *a, size_t an) {
    uint64_t br = 0;
    size_t i = 0;
    for (; i < an; ++i) {
        uint64_t t = (uint64_t)r[i] - a[i] - br;
        r[i] = (limb_t)t;
        br = (t >> 32) & 1;
    }
    for (; br != 0 && i < rn; ++i) {
        uint64_t t = (uint64_t)r[i] - br;
        r[i] = (limb_t)t;
        br = (t >> 32) & 1;
    }
    return (limb_t)br;
}

// r[0, an + bn) = a * b, r not overlapping a or b.
static void l_mul_basecase(limb_t *r, const limb_t *a, size_t an, const limb_t *b, size_t bn) {
    memset(r, 0, an * sizeof(limb_t));
    for (size_t j = 0; j < bn; ++j) {
        uint64_t bj = b[j];
        limb_t c = 0;  // a 32-bit carry stays in a register on 32-bit cores
        limb_t *rj = r + j;
        // (2^32 - 1)^2 + 2 * (2^32 - 1) = 2^64 - 1: no overflow.
        for (size_t i = 0; i < an; ++i) {
            uint64_t t = bj * a[i] + rj[i] + c;
            rj[i] = (limb_t)t;
            c = (limb_t)(t >> 32);
        }
        rj[an] = c;
    }
}

// Scratch limbs l_mul needs for an x bn limbs (an >= bn); mirrors its recursion.
static size_t l_mul_scratch(size_t an, size_t bn) {
    if (bn < KARATSUBA_LIMBS) {
        return 0;
    }
    size_t h = (an + 1) / 2;
    if (bn <= h) {
        size_t s = l_mul_scratch(bn, bn);
        size_t last = an % bn;
        if (last != 0) {
            size_t s2 = l_mul_scratch(bn, last);
            s = s2 > s ? s2 : s;
        }
        return 2 * bn + s;
    }
    size_t s = l_mul_scratch(h + 1, h + 1);
    size_t s0 = l_mul_scratch(h, h);
    size_t s2 = l_mul_scratch(an - h, bn - h);
    s = s0 > s ? s0 : s;
    s = s2 > s ? s2 : s;
    return 2 * (h + 1) + s;
}

// r[0, an + bn) = a * b for an >= bn (inputs need not be normalised). r must not overlap a
// or b; scratch holds l_mul_scratch(an, bn) limbs.
static void l_mul(limb_t *r, const limb_t *a, size_t an, const limb_t *b, size_t bn, limb_t *scratch) {
    if (bn < KARATSUBA_LIMBS) {
        l_mul_basecase(r, a, an, b, bn);
        return;
    }
    size_t h = (an + 1) / 2;
    if (bn <= h) {
        // Unbalanced: a in pieces of bn limbs, each a balanced product.
        memset(r, 0, (an + bn) * sizeof(limb_t));
        limb_t *tmp = scratch;
        limb_t *sub = scratch + 2 * bn;
        for (size_t i = 0; i < an; i += bn) {
            size_t len = an - i < bn ? an - i : bn;
            l_mul(tmp, b, bn, a + i, len, sub);
            l_add_into(r + i, an + bn - i, tmp, bn + len);
        }
        return;
    }
    // a = a1 B^h + a0, b = b1 B^h + b0:
    // a b = z2 B^2h + ((a0 + a1)(b0 + b1) - z0 - z2) B^h + z0 with z0 = a0 b0, z2 = a1 b1.
    // The sums are formed in r (an + bn >= 3h >= 2h + 2 limbs) and multiplied first, so that
    // only the middle product needs scratch space: about 2 an limbs in all.
    size_t a1n = an - h, b1n = bn - h;
    limb_t *sa = r;
    limb_t *sb = r + (h + 1);
    limb_t *z1 = scratch;
    limb_t *sub = z1 + 2 * (h + 1);
    uint64_t ca = 0, cb = 0;
    for (size_t i = 0; i < h; ++i) {
        ca += (uint64_t)a[i] + (i < a1n ? a[h + i] : 0);
        sa[i] = (limb_t)ca;
        ca >>= 32;
        cb += (uint64_t)b[i] + (i < b1n ? b[h + i] : 0);
        sb[i] = (limb_t)cb;
        cb >>= 32;
    }
    sa[h] = (limb_t)ca;
    sb[h] = (limb_t)cb;
    l_mul(z1, sa, h + 1, sb, h + 1, sub);
    l_mul(r, a, h, b, h, sub);
    l_mul(r + 2 * h, a + h, a1n, b + h, b1n, sub);
    l_sub_from(z1, 2 * (h + 1), r, 2 * h);
    l_sub_from(z1, 2 * (h + 1), r + 2 * h, an + bn - 2 * h);
    size_t z1n = 2 * (h + 1);
    if (z1n > an + bn - h) {
        z1n = an + bn - h;  // the digits above are zero: the middle term fits the product
    }
    l_add_into(r + h, an + bn - h, z1, z1n);
}


// True if the n digits at p (with room for `room`) can be read as (n + 1) / 2 limbs in place.
static bool limb_viewable(const dig_t *p, size_t n, size_t room) {
    return MPZ_LIMB_VIEWS && ((uintptr_t)p & 3) == 0 && (n % 2 == 0 || room > n);
}

// ---- Division by an invariant limb: a reciprocal computed once, then each 2-by-1 step is
// two multiplications and a correction (Moller and Granlund, "Improved division by invariant
// integers"), instead of a 64-by-32 division, which 32-bit cores do in a library call.

// floor((2^64 - 1) / d) - 2^32 for a normalised d (top bit set). The last one is kept: its
// 64-by-32 division costs more than a short division using it, and conversions to text and
// reductions by one number ask for the same divisor again and again.
static inline uint32_t limb_inverse(uint32_t d) {
    static uint32_t last_d, last_v;
    if (d != last_d) {
        last_v = (uint32_t)(~(uint64_t)0 / d - ((uint64_t)1 << 32));
        last_d = d;
    }
    return last_v;
}

// (u1 B + u0) / d for a normalised d with its inverse v and u1 < d; the remainder in *r.
static KO_ALWAYSINLINE uint32_t div_2by1(uint32_t *r, uint32_t u1, uint32_t u0, uint32_t d, uint32_t v) {
    uint64_t q = (uint64_t)v * u1 + (((uint64_t)u1 << 32) | u0);
    uint32_t q1 = (uint32_t)(q >> 32) + 1;
    uint32_t q0 = (uint32_t)q;
    uint32_t rem = u0 - q1 * d;
    // Taken about half the time: a mask, not a branch that would be mispredicted.
    uint32_t back = -(uint32_t)(rem > q0);
    q1 += back;
    rem += back & d;
    if (KO_UNLIKELY(rem >= d)) {
        ++q1;
        rem -= d;
    }
    *r = rem;
    return q1;
}

// A divisor of one limb prepared for division: shifted to be normalised, with its inverse.
struct limb_divisor_t {
    uint32_t d;      // the divisor as given
    uint32_t dn;     // d << shift
    uint32_t v;      // limb_inverse(dn)
    unsigned shift;  // leading zeros of d
};

static inline void limb_divisor_init(limb_divisor_t *div, uint32_t d) {
    div->d = d;
    div->shift = (unsigned)__builtin_clz(d);
    div->dn = d << div->shift;
    div->v = limb_inverse(div->dn);
}

// (r B + x) / d for r < d, leaving the remainder in *r. Shifting both by the divisor's
// leading zeros keeps the quotient and shifts the remainder: (r << s) plus the top s bits
// of x stays below dn, as the division step needs.
static KO_ALWAYSINLINE uint32_t limb_divide_step(const limb_divisor_t *div, uint32_t *r, uint32_t x) {
    unsigned s = div->shift;
    uint32_t hi = s == 0 ? *r : (*r << s) | (x >> (32 - s));
    uint32_t rem;
    uint32_t q = div_2by1(&rem, hi, x << s, div->dn, div->v);
    *r = rem >> s;
    return q;
}

// q[0, n) = a[0, n) / d, returning a % d (q may be a).
static uint32_t l_divrem_1(limb_t *q, const limb_t *a, size_t n, const limb_divisor_t *div) {
    uint32_t r = 0;
    for (size_t i = n; i-- > 0;) {
        q[i] = limb_divide_step(div, &r, a[i]);
    }
    return r;
}

// l_divrem_1 for a divisor known when compiling (10^9 for decimal text): the constants free
// registers, and the remainder stays shifted from one step to the next.
template <uint32_t D>
static uint32_t l_divrem_1_const(limb_t *q, const limb_t *a, size_t n) {
    constexpr unsigned s = (unsigned)__builtin_clz(D);
    static_assert(s > 0 && s < 32, "a divisor below 2^31");
    constexpr uint32_t dn = D << s;
    constexpr uint32_t v = (uint32_t)(~(uint64_t)0 / dn - ((uint64_t)1 << 32));
    uint32_t r = 0;  // the remainder shifted left by s
    for (size_t i = n; i-- > 0;) {
        uint32_t x = a[i];
        q[i] = div_2by1(&r, r | (x >> (32 - s)), x << s, dn, v);
    }
    return r >> s;
}

// a[0, n) = a / D^3 with the three remainders (a % D, (a / D) % D, (a / D^2) % D) in rem:
// three divisions by D in one pass, each taking the quotient limbs of the one before as they
// are made. Each step waits for the step before it in its own division only, so the three
// run side by side: three times the work of a pass of one division in about its time.
template <uint32_t D>
static void l_divrem_1_thrice_const(limb_t *a, size_t n, uint32_t rem[3]) {
    constexpr unsigned s = (unsigned)__builtin_clz(D);
    static_assert(s > 0 && s < 32, "a divisor below 2^31");
    constexpr uint32_t dn = D << s;
    constexpr uint32_t v = (uint32_t)(~(uint64_t)0 / dn - ((uint64_t)1 << 32));
    uint32_t r1 = 0, r2 = 0, r3 = 0;  // the remainders shifted left by s
    for (size_t i = n; i-- > 0;) {
        uint32_t x = a[i];
        uint32_t q1 = div_2by1(&r1, r1 | (x >> (32 - s)), x << s, dn, v);
        uint32_t q2 = div_2by1(&r2, r2 | (q1 >> (32 - s)), q1 << s, dn, v);
        a[i] = div_2by1(&r3, r3 | (q2 >> (32 - s)), q2 << s, dn, v);
    }
    rem[0] = r1 >> s;
    rem[1] = r2 >> s;
    rem[2] = r3 >> s;
}

// The same over 16-bit digits read in pairs (q may be a); an odd top digit is a limb of its own.
static uint32_t mpn_divrem_limb(dig_t *q, const dig_t *a, size_t an, uint32_t d) {
    limb_divisor_t div;
    limb_divisor_init(&div, d);
    uint32_t r = 0;
    size_t i = an;
    if (i % 2) {
        --i;
        q[i] = (dig_t)limb_divide_step(&div, &r, a[i]);  // below 2^16 as r starts at 0
    }
    while (i >= 2) {
        i -= 2;
        dig_pair_store(q + i, limb_divide_step(&div, &r, dig_pair_load(a + i)));
    }
    return r;
}

// Knuth's algorithm D on 32-bit limbs with 64-bit intermediates. un[0, m + n + 1) holds
// the dividend and vn[0, n) the divisor (n >= 2), both shifted left so that the divisor's
// top bit is set (un[m + n] receives the bits shifted out); un is reduced in place to the
// shifted remainder in un[0, n) and q[0, m + 1) receives the quotient. Working on pairs of
// digits takes a quarter of the multiplications of a digit loop, each one instruction on
// 32-bit cores.
static void l_divrem(limb_t *q, limb_t *un, size_t m, const limb_t *vn, size_t n) {
    const limb_t vtop = vn[n - 1];
    const limb_t vnext = vn[n - 2];
    const uint32_t vinv = limb_inverse(vtop);
    for (size_t j = m + 1; j-- > 0;) {
        uint32_t u2 = un[j + n], u1 = un[j + n - 1], u0 = un[j + n - 2];
        // The estimate from the top two limbs (u2 <= vtop: the remainder so far is below the
        // divisor) is at most two too large; the next limb removes almost every excess.
        uint32_t qhat, rhat;
        bool rhat_fits = true;
        if (KO_UNLIKELY(u2 >= vtop)) {
            qhat = 0xffffffffu;
            uint64_t r64 = (uint64_t)u1 + vtop;  // (vtop B + u1) - (B - 1) vtop
            rhat = (uint32_t)r64;
            rhat_fits = (r64 >> 32) == 0;
        } else {
            qhat = div_2by1(&rhat, u2, u1, vtop, vinv);
        }
        while (rhat_fits && (uint64_t)qhat * vnext > (((uint64_t)rhat << 32) | u0)) {
            --qhat;
            uint32_t before = rhat;
            rhat += vtop;
            rhat_fits = rhat >= before;
        }
        const uint32_t qd = qhat;
        // un[j, j + n] -= qd * vn
        uint32_t borrow = 0;
        uint32_t carry = 0;
        for (size_t i = 0; i < n; ++i) {
            uint64_t p = (uint64_t)qd * vn[i] + carry;
            carry = (uint32_t)(p >> 32);
            uint32_t lo = (uint32_t)p;
            uint32_t u = un[i + j];
            uint32_t t = u - lo - borrow;
            borrow = (u < lo) || (u - lo < borrow);
            un[i + j] = t;
        }
        uint32_t top = un[j + n];
        uint64_t sub = (uint64_t)carry + borrow;
        un[j + n] = top - (uint32_t)sub;
        if ((uint64_t)top < sub) {
            // The estimate was one too large: add the divisor back.
            q[j] = qd - 1;
            uint64_t c = 0;
            for (size_t i = 0; i < n; ++i) {
                c += (uint64_t)un[i + j] + vn[i];
                un[i + j] = (limb_t)c;
                c >>= 32;
            }
            un[j + n] += (limb_t)c;
        } else {
            q[j] = qd;
        }
    }
}

// Shifts the limbs of x[0, n) left by s bits (0 <= s < 32) in place, returning the bits
// shifted out of the top.
static limb_t l_shl(limb_t *x, size_t n, unsigned s) {
    if (s == 0) {
        return 0;
    }
    limb_t out = x[n - 1] >> (32 - s);
    for (size_t i = n - 1; i > 0; --i) {
        x[i] = (x[i] << s) | (x[i - 1] >> (32 - s));
    }
    x[0] <<= s;
    return out;
}

// r[0, an + bn) = a * b for an >= bn, r not overlapping a or b; each array has room for the
// given number of digits. Large products run on 32-bit limbs: in place where the memory
// allows (an odd-length operand then gets a zero digit just past its end, which is unused
// room), else on copies.
static void mpn_mul(dig_t *r, size_t r_room, const dig_t *a, size_t an, size_t a_room, const dig_t *b, size_t bn,
                    size_t b_room) {
    if (bn < KARATSUBA_THRESHOLD) {
        mpn_mul_basecase(r, a, an, b, bn);
        return;
    }
    size_t aln = (an + 1) / 2, bln = (bn + 1) / 2, rln = aln + bln;
    bool va = limb_viewable(a, an, a_room), vb = limb_viewable(b, bn, b_room);
    bool vr = limb_viewable(r, 2 * rln, r_room);
    size_t scratch = l_mul_scratch(aln, bln);
    size_t total = (va ? 0 : aln) + (vb ? 0 : bln) + (vr ? 0 : rln) + scratch;
    limb_t *block = (limb_t *)(void *)dig_alloc(2 * total);
    limb_t *next = block + scratch;
    const limb_t *al, *bl;
    limb_t *rl;
    if (va) {
        if (an % 2) {
            ((dig_t *)a)[an] = 0;
        }
        al = (const limb_t *)(const void *)a;
    } else {
        limbs_pack(next, a, an);
        al = next;
        next += aln;
    }
    if (vb) {
        if (bn % 2) {
            ((dig_t *)b)[bn] = 0;
        }
        bl = (const limb_t *)(const void *)b;
    } else {
        limbs_pack(next, b, bn);
        bl = next;
        next += bln;
    }
    rl = vr ? (limb_t *)(void *)r : next;
    l_mul(rl, al, aln, bl, bln, block);
    if (!vr) {
        for (size_t i = 0; i < an + bn; ++i) {
            r[i] = (dig_t)(rl[i / 2] >> (DIG_BITS * (i & 1)));
        }
    }
    dig_free((dig_t *)(void *)block);
}

// ---------------------------------------------------------------------------
// Construction and assignment.

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, ko_int_t val) {
    mpz_init_zero(z);
    mpz_set_from_int(z, val);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, ko_int_t val) {
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = alloc;
    z->len = 0;
    z->dig = dig;
    mpz_set_from_int(z, val);
}

void mpz_deinit(mpz_t *z) {
    if (z != nullptr && !z->fixed_dig) {
        dig_free(z->dig);
        z->dig = nullptr;
        z->alloc = 0;
        z->len = 0;
        z->neg = 0;
    }
}

void mpz_shrink(mpz_t *z) {
    size_t want = KO_ALIGN_UP(z->len < MPZ_NUM_DIG_FOR_INT ? MPZ_NUM_DIG_FOR_INT : z->len, 8);
    if (!z->fixed_dig && z->dig != nullptr && z->alloc >= want + 16) {
        z->dig = (dig_t *)m_realloc(z->dig, want * sizeof(dig_t));
        z->alloc = want;
    }
}

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    if (src->len != 0) {
        memcpy(dest->dig, src->dig, src->len * sizeof(dig_t));
    }
    mpz_set_len_sign(dest, src->len, src->neg);
}

static void mpz_set_from_mag64(mpz_t *z, unsigned long long mag, bool neg) {
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_LL);
    size_t n = 0;
    while (mag != 0) {
        z->dig[n++] = (dig_t)mag;
        mag >>= DIG_BITS;
    }
    mpz_set_len_sign(z, n, neg);
}

void mpz_set_from_int(mpz_t *z, ko_int_t val) {
    ko_uint_t mag = val < 0 ? (ko_uint_t)0 - (ko_uint_t)val : (ko_uint_t)val;
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_INT);
    size_t n = 0;
    while (mag != 0) {
        z->dig[n++] = (dig_t)mag;
        mag >>= DIG_BITS;
    }
    mpz_set_len_sign(z, n, val < 0);
}

void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed) {
    if (is_signed && val < 0) {
        mpz_set_from_mag64(z, 0ull - (unsigned long long)val, true);
    } else {
        mpz_set_from_mag64(z, (unsigned long long)val, false);
    }
}

void mpz_set_from_float(mpz_t *z, ko_float_t f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    bool neg = (bits >> 31) != 0;
    int exp = (int)((bits >> 23) & 0xff) - 127;
    if (exp < 0) {
        mpz_set_from_int(z, 0);  // |f| < 1, subnormals included
        return;
    }
    uint32_t mant = (bits & 0x7fffff) | 0x800000;
    if (exp <= 23) {
        mpz_set_from_mag64(z, mant >> (23 - exp), neg);
    } else {
        mpz_set_from_mag64(z, mant, neg);
        mpz_shl_inpl(z, z, (size_t)(exp - 23));
    }
}

// x * m + *c: returns the low limb and leaves the high limb in *c. The carry is added to the
// low half on its own (a compare for the carry out) rather than to the 64-bit product: GCC
// then keeps every value in 32-bit registers, where the 64-bit sum makes it multiply by the
// zero high half of m too on 32-bit x86. (2^32 - 1)^2 + 2^32 - 1 < 2^64: nothing is lost.
static KO_ALWAYSINLINE uint32_t mul_add_32(uint32_t x, uint32_t m, uint32_t *c) {
    uint64_t p = (uint64_t)x * m;
    uint32_t lo = (uint32_t)p;
    uint32_t sum = lo + *c;
    *c = (uint32_t)(p >> 32) + (sum < lo);
    return sum;
}

// Numbers built from text a group of digits at a time: z = z * m + a for each group (m the
// base to the group's length, below 2^32), on 32-bit limbs in z's own buffer. Groups are
// taken two to a pass, the second multiply-add taking each limb of the first as it is made,
// so the two carry chains run side by side.
struct limb_builder_t {
    mpz_t *z;
    size_t n;       // limbs in use
    bool pending;   // a group waits for its partner
    uint32_t m, a;  // the waiting group
};

// Starts building into z, with room for numbers of up to max_bits bits.
static void limb_builder_start(limb_builder_t *b, mpz_t *z, size_t max_bits) {
    mpz_need_dig(z, 2 * (max_bits / 32 + 3));
    b->z = z;
    b->n = 0;
    b->pending = false;
}

static inline limb_t *limb_builder_limbs(limb_builder_t *b) {
    // A heap digit buffer starts on a block boundary: its digits are also its limbs.
    return (limb_t *)(void *)b->z->dig;
}

static void limb_builder_add(limb_builder_t *b, uint32_t m, uint32_t a) {
    if (!b->pending) {
        b->m = m;
        b->a = a;
        b->pending = true;
        return;
    }
    limb_t *l = limb_builder_limbs(b);
    size_t n = b->n;
    uint32_t m1 = b->m;
    uint32_t c1 = b->a, c2 = a;
    for (size_t i = 0; i < n; ++i) {
        uint32_t x = mul_add_32(l[i], m1, &c1);
        l[i] = mul_add_32(x, m, &c2);
    }
    l[n++] = mul_add_32(c1, m, &c2);
    l[n++] = c2;
    while (n > 0 && l[n - 1] == 0) {
        --n;
    }
    b->n = n;
    b->pending = false;
}

// Folds in a waiting group and sets z's length and sign.
static void limb_builder_finish(limb_builder_t *b, bool neg) {
    limb_t *l = limb_builder_limbs(b);
    size_t n = b->n;
    if (b->pending) {
        uint32_t c = b->a, m = b->m;
        for (size_t i = 0; i < n; ++i) {
            l[i] = mul_add_32(l[i], m, &c);
        }
        l[n++] = c;
    }
    if (!MPZ_LIMB_VIEWS) {
        // The limbs become digit pairs in place (each limb is read before its bytes change).
        for (size_t i = 0; i < n; ++i) {
            limb_t w = l[i];
            b->z->dig[2 * i] = (dig_t)w;
            b->z->dig[2 * i + 1] = (dig_t)(w >> DIG_BITS);
        }
    }
    mpz_set_len_sign(b->z, mpn_norm(b->z->dig, 2 * n), neg);
}

static inline unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return (unsigned)(c - '0');
    }
    c |= 0x20;  // lower case
    if (c >= 'a' && c <= 'z') {
        return (unsigned)(c - 'a') + 10;
    }
    return 36;
}

static void from_digits_dc(mpz_t *z, const uint8_t *d, size_t n, unsigned base);

// Texts longer than this many characters are converted by divide and conquer.
#define STR_PARSE_DC_THRESHOLD (12000)

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base) {
    z->len = 0;
    const char *s = str;
    const char *top = str + len;
    if (len > STR_PARSE_DC_THRESHOLD) {
        // Gather the digit values, then combine halves with a multiplication each.
        uint8_t *d = (uint8_t *)m_malloc_helper(len, M_MALLOC_RAISE);
        size_t n = 0;
        for (; s < top; ++s) {
            if (*s == '_') {
                continue;
            }
            unsigned v = digit_value(*s);
            if (v >= base) {
                break;
            }
            d[n++] = (uint8_t)v;
        }
        from_digits_dc(z, d, n, base);
        m_free(d);
        z->neg = z->len != 0 && neg;
        return (size_t)(s - str);
    }
    // Room for the whole number at once (each character brings at most ceil(log2(base))
    // bits), so that the digits do not grow a reallocation at a time. Digits are gathered in
    // a 32-bit value and folded in a group at a time.
    limb_builder_t b;
    limb_builder_start(&b, z, len * (32 - (size_t)__builtin_clz(base - 1)));
    uint32_t v = 0, m = 1;
    for (; s < top; ++s) {
        if (*s == '_') {
            continue;
        }
        unsigned d = digit_value(*s);
        if (d >= base) {
            break;
        }
        if ((uint64_t)m * base > 0xffffffffu) {
            limb_builder_add(&b, m, v);
            v = 0;
            m = 1;
        }
        v = v * base + d;
        m *= base;
    }
    if (m > 1) {
        limb_builder_add(&b, m, v);
    }
    limb_builder_finish(&b, neg);
    return (size_t)(s - str);
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf) {
    size_t n = (len + 1) / 2;
    mpz_need_dig(z, n);
    memset(z->dig, 0, n * sizeof(dig_t));
    for (size_t i = 0; i < len; ++i) {
        uint8_t b = big_endian ? buf[len - 1 - i] : buf[i];
        z->dig[i / 2] = (dig_t)(z->dig[i / 2] | ((ddig_t)b << (8 * (i & 1))));
    }
    mpz_set_len_sign(z, mpn_norm(z->dig, n), false);
}

// ---------------------------------------------------------------------------
// Comparison and simple queries.

int mpz_cmp(const mpz_t *a, const mpz_t *b) {
    if (a->neg != b->neg) {
        return a->neg ? -1 : 1;
    }
    int c = mpn_cmp(a->dig, a->len, b->dig, b->len);
    return a->neg ? -c : c;
}

size_t mpz_bit_length(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    unsigned top = z->dig[z->len - 1];
    return (z->len - 1) * DIG_BITS + (size_t)(32 - __builtin_clz(top));
}

// ---------------------------------------------------------------------------
// Arithmetic.

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = dest->len != 0 && !z->neg;
}

// dest = a + (b with sign b_neg).
static void mpz_add_signed(mpz_t *dest, const mpz_t *a, bool a_neg, const mpz_t *b, bool b_neg) {
    if (mpn_cmp(a->dig, a->len, b->dig, b->len) < 0) {
        const mpz_t *t = a;
        a = b;
        b = t;
        bool tn = a_neg;
        a_neg = b_neg;
        b_neg = tn;
    }
    size_t an = a->len, bn = b->len;
    mpz_need_dig(dest, an + 1);
    // After a possible reallocation of dest, read the operands' (possibly moved) digits.
    size_t n;
    if (a_neg == b_neg) {
        n = mpn_add(dest->dig, a->dig, an, b->dig, bn);
    } else {
        n = mpn_sub(dest->dig, a->dig, an, b->dig, bn);
    }
    mpz_set_len_sign(dest, n, a_neg);
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_signed(dest, lhs, lhs->neg, rhs, rhs->neg);
}

void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_signed(dest, lhs, lhs->neg, rhs, !rhs->neg);
}

void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    // ~z = -(z + 1)
    dig_t one_dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t one;
    mpz_init_fixed_from_int(&one, one_dig, MPZ_NUM_DIG_FOR_INT, 1);
    mpz_add_inpl(dest, z, &one);
    dest->neg = dest->len != 0 && !dest->neg;
}

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        mpz_set_from_int(dest, 0);
        return;
    }
    bool neg = lhs->neg != rhs->neg;
    const mpz_t *a = lhs, *b = rhs;
    if (a->len < b->len) {
        a = rhs;
        b = lhs;
    }
    size_t an = a->len, bn = b->len, n = an + bn;
    if (bn <= 2 && MPZ_LIMB_VIEWS) {
        // A multiplier of one limb: in place, even when dest is a or b (b's digits are read
        // before any is written).
        dig_t bd[2] = {b->dig[0], bn == 2 ? b->dig[1] : (dig_t)0};
        mpz_need_dig(dest, n);
        mpn_mul_limb(dest->dig, a->dig, an, bd, bn);
        mpz_set_len_sign(dest, mpn_norm(dest->dig, n), neg);
        return;
    }
    if (bn == 1) {
        // One-digit multiplier: in place, even when dest is a.
        ddig_t m = b->dig[0];
        mpz_need_dig(dest, n);
        const dig_t *ad = a->dig;
        ddig_t c = 0;
        for (size_t i = 0; i < an; ++i) {
            c += ad[i] * m;
            dest->dig[i] = (dig_t)c;
            c >>= DIG_BITS;
        }
        dest->dig[an] = (dig_t)c;
        mpz_set_len_sign(dest, mpn_norm(dest->dig, n), neg);
        return;
    }
    bool alias = dest == a || dest == b;
    dig_t *r;
    size_t room = n + 2;  // the limb product may take a digit more on each side's odd length
    if (alias) {
        room = KO_ALIGN_UP(room, 8);
        r = dig_alloc(room);
    } else {
        mpz_need_dig(dest, room);
        r = dest->dig;
        room = dest->alloc;
    }
    mpn_mul(r, room, a->dig, an, a->alloc, b->dig, bn, b->alloc);
    if (alias) {
        mpz_take_buf(dest, r, room, mpn_norm(r, n), neg);
    } else {
        mpz_set_len_sign(dest, mpn_norm(r, n), neg);
    }
}

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    if (lhs->len == 0 || rhs == 0) {
        mpz_set(dest, lhs);
        return;
    }
    size_t ds = rhs / DIG_BITS;
    unsigned bs = rhs % DIG_BITS;
    size_t len = lhs->len;
    if (ds > MPZ_MAX_DIG) {
        too_big();
    }
    mpz_need_dig(dest, len + ds + 1);
    const dig_t *src = lhs->dig;
    dig_t *d = dest->dig;
    // From the top down, so that dest may be lhs.
    if (bs == 0) {
        memmove(d + ds, src, len * sizeof(dig_t));
        d[len + ds] = 0;
    } else {
        d[len + ds] = (dig_t)((ddig_t)src[len - 1] >> (DIG_BITS - bs));
        for (size_t i = len - 1; i > 0; --i) {
            d[i + ds] = (dig_t)(((ddig_t)src[i] << bs) | ((ddig_t)src[i - 1] >> (DIG_BITS - bs)));
        }
        d[ds] = (dig_t)((ddig_t)src[0] << bs);
    }
    memset(d, 0, ds * sizeof(dig_t));
    mpz_set_len_sign(dest, mpn_norm(d, len + ds + 1), lhs->neg);
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    bool neg = lhs->neg;
    if (rhs == 0 || lhs->len == 0) {
        mpz_set(dest, lhs);
        return;
    }
    if (rhs >= mpz_bit_length(lhs)) {
        mpz_set_from_int(dest, neg ? -1 : 0);
        return;
    }
    size_t ds = rhs / DIG_BITS;
    unsigned bs = rhs % DIG_BITS;
    size_t len = lhs->len;
    const dig_t *src = lhs->dig;
    // A negative number rounds toward negative infinity: if any 1 bit is shifted out, the
    // magnitude of the result grows by one.
    bool lost = false;
    if (neg) {
        for (size_t i = 0; i < ds && !lost; ++i) {
            lost = src[i] != 0;
        }
        if (!lost && bs != 0) {
            lost = (src[ds] & ((1u << bs) - 1)) != 0;
        }
    }
    size_t n = len - ds;
    mpz_need_dig(dest, n + 1);
    src = lhs->dig;
    dig_t *d = dest->dig;
    // From the bottom up, so that dest may be lhs.
    if (bs == 0) {
        memmove(d, src + ds, n * sizeof(dig_t));
    } else {
        for (size_t i = 0; i + 1 < n; ++i) {
            d[i] = (dig_t)(((ddig_t)src[i + ds] >> bs) | ((ddig_t)src[i + ds + 1] << (DIG_BITS - bs)));
        }
        d[n - 1] = (dig_t)((ddig_t)src[len - 1] >> bs);
    }
    n = mpn_norm(d, n);
    if (lost) {
        d[n] = 0;
        dig_t one = 1;
        n = mpn_add(d, d, n, &one, 1);
    }
    mpz_set_len_sign(dest, n, neg);
}

enum bitwise_op_t { BIT_AND, BIT_OR, BIT_XOR };

// Bitwise operations in two's complement: each negative operand is complemented digit by
// digit on the fly (~d + carry), and so is a negative result.
static void mpz_bitwise(mpz_t *dest, const mpz_t *a, const mpz_t *b, bitwise_op_t op) {
    bool an = a->neg, bneg = b->neg;
    bool rneg = op == BIT_AND ? (an && bneg) : op == BIT_OR ? (an || bneg) : (an != bneg);
    size_t alen = a->len, blen = b->len;
    size_t n = (alen > blen ? alen : blen) + 1;
    mpz_need_dig(dest, n);
    const dig_t *ad = a->dig, *bd = b->dig;
    dig_t *d = dest->dig;
    ddig_t ca = 1, cb = 1, cr = 1;
    for (size_t i = 0; i < n; ++i) {
        ddig_t x = i < alen ? ad[i] : 0;
        ddig_t y = i < blen ? bd[i] : 0;
        if (an) {
            x = (~x & MPZ_DIG_MASK) + ca;
            ca = x >> DIG_BITS;
            x &= MPZ_DIG_MASK;
        }
        if (bneg) {
            y = (~y & MPZ_DIG_MASK) + cb;
            cb = y >> DIG_BITS;
            y &= MPZ_DIG_MASK;
        }
        ddig_t r = op == BIT_AND ? (x & y) : op == BIT_OR ? (x | y) : (x ^ y);
        if (rneg) {
            r = (~r & MPZ_DIG_MASK) + cr;
            cr = r >> DIG_BITS;
        }
        d[i] = (dig_t)r;
    }
    mpz_set_len_sign(dest, mpn_norm(d, n), rneg);
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, BIT_AND);
}

void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, BIT_OR);
}

void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, BIT_XOR);
}

// ---------------------------------------------------------------------------
// Division.

// Q = A / D and R = A % D for the magnitudes (signs ignored). Q and R are distinct
// temporaries not aliasing A or D; either may be null.
static void divmod_mag(mpz_t *Q, mpz_t *R, const mpz_t *A, const mpz_t *D);

// Sets z to B^n, B = 2^16.
static void mpz_set_pow_base(mpz_t *z, size_t n) {
    mpz_need_dig(z, n + 1);
    memset(z->dig, 0, n * sizeof(dig_t));
    z->dig[n] = 1;
    mpz_set_len_sign(z, n + 1, false);
}

// mu = floor(B^2n / d) for d of n digits, by Newton's iteration on the top half of d
// followed by an exact correction.
static void mpz_recip(mpz_t *mu, const mpz_t *d) {
    size_t n = d->len;
    mpz_t p;
    mpz_init_zero(&p);
    mpz_set_pow_base(&p, 2 * n);
    if (n <= RECIP_THRESHOLD) {
        divmod_mag(mu, nullptr, &p, d);
        mpz_deinit(&p);
        return;
    }
    size_t k = n / 2 + 1;
    mpz_t x, t, e;
    mpz_init_zero(&x);
    mpz_init_zero(&t);
    mpz_init_zero(&e);
    mpz_shr_inpl(&t, d, DIG_BITS * (n - k));  // the top k digits
    mpz_recip(&x, &t);
    mpz_shl_inpl(&x, &x, DIG_BITS * (n - k));  // x0 ~ B^2n / d to about k digits
    mpz_mul_inpl(&t, d, &x);
    mpz_sub_inpl(&e, &p, &t);  // B^2n - d x0
    mpz_mul_inpl(&t, &x, &e);
    mpz_shr_inpl(&t, &t, DIG_BITS * 2 * n);
    mpz_add_inpl(&x, &x, &t);  // x1 = x0 + x0 (B^2n - d x0) / B^2n
    // x1 is within a few units of the answer; fix it exactly: x += floor((B^2n - d x) / d).
    mpz_mul_inpl(&t, d, &x);
    mpz_sub_inpl(&e, &p, &t);
    mpz_divmod_inpl(&t, nullptr, &e, d);
    mpz_add_inpl(mu, &x, &t);
    mpz_deinit(&x);
    mpz_deinit(&t);
    mpz_deinit(&e);
    mpz_deinit(&p);
}

// Barrett reduction: q = a / d, r = a % d for 0 <= a < B^2n (n digits of d) given
// mu = floor(B^2n / d). q and r are distinct from each other and from the inputs.
static void mpz_barrett(mpz_t *q, mpz_t *r, const mpz_t *a, const mpz_t *d, const mpz_t *mu) {
    size_t n = d->len;
    mpz_shr_inpl(q, a, DIG_BITS * (n - 1));
    mpz_mul_inpl(q, q, mu);
    mpz_shr_inpl(q, q, DIG_BITS * (n + 1));
    mpz_t t;
    mpz_init_zero(&t);
    mpz_mul_inpl(&t, q, d);
    mpz_sub_inpl(r, a, &t);
    mpz_deinit(&t);
    // The estimate is at most two below the true quotient.
    dig_t one_dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t one;
    mpz_init_fixed_from_int(&one, one_dig, MPZ_NUM_DIG_FOR_INT, 1);
    while (mpz_cmp(r, d) >= 0) {
        mpz_sub_inpl(r, r, d);
        mpz_add_inpl(q, q, &one);
    }
}

// Long division with blocks of n digits (n = D's length), each step a Barrett reduction.
static void divmod_fast(mpz_t *Q, mpz_t *R, const mpz_t *A, const mpz_t *D_in) {
    // A read-only view of |D|: the reduction below compares and multiplies with signs.
    mpz_t dabs = *D_in;
    dabs.neg = 0;
    dabs.fixed_dig = 1;
    const mpz_t *D = &dabs;
    size_t n = D->len, an = A->len;
    mpz_t mu, rem, cur, qi;
    mpz_init_zero(&mu);
    mpz_init_zero(&rem);
    mpz_init_zero(&cur);
    mpz_init_zero(&qi);
    mpz_recip(&mu, D);
    dig_t *qd = nullptr;
    if (Q != nullptr) {
        mpz_need_dig(Q, an);
        qd = Q->dig;
        memset(qd, 0, an * sizeof(dig_t));
    }
    size_t nb = (an + n - 1) / n;
    for (size_t i = nb; i-- > 0;) {
        size_t lo = i * n;
        size_t cnt = an - lo < n ? an - lo : n;
        // cur = rem * B^n + A[lo, lo + cnt)
        mpz_need_dig(&cur, n + rem.len);
        memcpy(cur.dig, A->dig + lo, cnt * sizeof(dig_t));
        memset(cur.dig + cnt, 0, (n - cnt) * sizeof(dig_t));
        if (rem.len != 0) {
            memcpy(cur.dig + n, rem.dig, rem.len * sizeof(dig_t));
        }
        mpz_set_len_sign(&cur, mpn_norm(cur.dig, n + rem.len), false);
        mpz_barrett(&qi, &rem, &cur, D, &mu);
        if (qd != nullptr && qi.len != 0) {
            memcpy(qd + lo, qi.dig, qi.len * sizeof(dig_t));
        }
    }
    if (Q != nullptr) {
        mpz_set_len_sign(Q, mpn_norm(qd, an), false);
    }
    if (R != nullptr) {
        mpz_move(R, &rem);
    }
    mpz_deinit(&mu);
    mpz_deinit(&rem);
    mpz_deinit(&cur);
    mpz_deinit(&qi);
}

// The value of d[0, n) shifted right by k bits, when that fits 64 bits.
static uint64_t shifted_bits64(const dig_t *d, size_t n, size_t k) {
    size_t i = k / DIG_BITS;
    unsigned b = (unsigned)(k % DIG_BITS);
    uint64_t lo = 0;
    for (size_t j = 4; j-- > 0;) {
        lo = (lo << DIG_BITS) | (i + j < n ? d[i + j] : 0);
    }
    uint64_t hi = i + 4 < n ? d[i + 4] : 0;
    return b == 0 ? lo : (lo >> b) | (hi << (64 - b));
}

// Q, R = divmod(A, D) for magnitudes with A >= D, D of at least three digits and a quotient
// below 2^32 (A at most one digit longer than D): the quotient estimated from the top bits
// of both, then one multiplication, one subtraction and a correction of a step or two. The
// common case of numbers of similar size (a digit of pi from a spigot, a ratio of sums)
// costs a pass over the divisor instead of a long division's set-up.
static void divmod_one_limb_quotient(mpz_t *Q, mpz_t *R, const mpz_t *A, const mpz_t *D) {
    size_t an = A->len, dn = D->len;
    size_t k = mpz_bit_length(D) - 32;
    uint32_t d_top = (uint32_t)shifted_bits64(D->dig, dn, k);  // in [2^31, 2^32)
    uint64_t q = shifted_bits64(A->dig, an, k) / d_top;       // within 2 of the quotient
    if (q > 0xffffffffu) {
        q = 0xffffffffu;
    }
    // T = q D, lowered while above A.
    size_t tn = dn + 2;
    dig_t *t = dig_alloc(tn + (R == nullptr ? an : 0));
    dig_t qd[2] = {(dig_t)q, (dig_t)(q >> DIG_BITS)};
    mpn_mul_limb(t, D->dig, dn, qd, 2);
    size_t tl = mpn_norm(t, tn);
    while (mpn_cmp(t, tl, A->dig, an) > 0) {
        tl = mpn_sub(t, t, tl, D->dig, dn);
        --q;
    }
    // R = A - T, lowered while not below D.
    dig_t *r;
    if (R != nullptr) {
        mpz_need_dig(R, an);
        r = R->dig;
    } else {
        r = t + tn;
    }
    size_t rl = mpn_sub(r, A->dig, an, t, tl);
    while (mpn_cmp(r, rl, D->dig, dn) >= 0) {
        rl = mpn_sub(r, r, rl, D->dig, dn);
        ++q;
    }
    dig_free(t);
    if (R != nullptr) {
        mpz_set_len_sign(R, rl, false);
    }
    if (Q != nullptr) {
        mpz_set_from_mag64(Q, q, false);
    }
}

static void divmod_mag(mpz_t *Q, mpz_t *R, const mpz_t *A, const mpz_t *D) {
    size_t an = A->len, dn = D->len;
    if (mpn_cmp(A->dig, an, D->dig, dn) < 0) {
        if (R != nullptr) {
            mpz_set(R, A);
            R->neg = 0;
        }
        if (Q != nullptr) {
            mpz_set_from_int(Q, 0);
        }
        return;
    }
    if (dn <= 2) {
        // A divisor of one or two digits: long division digit by digit, remainder in a word.
        dig_t *qd = nullptr;
        if (Q != nullptr) {
            mpz_need_dig(Q, an);
            qd = Q->dig;
        } else {
            qd = dig_alloc(an);
        }
        uint32_t rem = mpn_divrem_limb(qd, A->dig, an, dn == 1 ? D->dig[0] : dig_pair_load(D->dig));
        if (Q != nullptr) {
            mpz_set_len_sign(Q, mpn_norm(qd, an), false);
        } else {
            dig_free(qd);
        }
        if (R != nullptr) {
            mpz_set_from_mag64(R, rem, false);
        }
        return;
    }
    if (an <= dn + 1 && MPZ_LIMB_VIEWS) {
        divmod_one_limb_quotient(Q, R, A, D);
        return;
    }
    if (dn >= FAST_DIV_THRESHOLD && an - dn >= FAST_DIV_THRESHOLD) {
        divmod_fast(Q, R, A, D);
        return;
    }
    // Long division on 32-bit limbs, in one scratch block: the shifted dividend (with a limb
    // for the bits shifted out), the shifted divisor and the quotient.
    size_t qn = an - dn + 1;
    size_t al = (an + 1) / 2, dl = (dn + 1) / 2, ql = al - dl + 1;
    limb_t *un = (limb_t *)(void *)dig_alloc(2 * (al + 1 + dl + ql));
    limb_t *vn = un + al + 1;
    limb_t *qv = vn + dl;
    limbs_pack(un, A->dig, an);
    limbs_pack(vn, D->dig, dn);
    unsigned shift = (unsigned)__builtin_clz((unsigned)vn[dl - 1]);
    l_shl(vn, dl, shift);
    un[al] = l_shl(un, al, shift);
    l_divrem(qv, un, al - dl, vn, dl);
    if (Q != nullptr) {
        // The quotient is below B^qn, so the limbs' digits past qn are zero.
        mpz_need_dig(Q, qn);
        for (size_t i = 0; i < qn; ++i) {
            Q->dig[i] = (dig_t)(qv[i / 2] >> (DIG_BITS * (i & 1)));
        }
        mpz_set_len_sign(Q, mpn_norm(Q->dig, qn), false);
    }
    if (R != nullptr) {
        // Shift the remainder back; it is below D, so it has at most dn digits.
        for (size_t i = 0; i + 1 < dl; ++i) {
            un[i] = (limb_t)(((((uint64_t)un[i + 1] << 32) | un[i]) >> shift));
        }
        un[dl - 1] >>= shift;
        mpz_need_dig(R, dn);
        for (size_t i = 0; i < dn; ++i) {
            R->dig[i] = (dig_t)(un[i / 2] >> (DIG_BITS * (i & 1)));
        }
        mpz_set_len_sign(R, mpn_norm(R->dig, dn), false);
    }
    dig_free((dig_t *)(void *)un);
}

void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs) {
    KO_ASSERT(rhs->len != 0);
    bool lneg = lhs->neg, rneg = rhs->neg;
    mpz_t q, r;
    mpz_init_zero(&q);
    mpz_init_zero(&r);
    // Floor division of operands with the same sign needs no remainder: skip making one.
    divmod_mag(dest_quo != nullptr ? &q : nullptr, dest_rem != nullptr || lneg != rneg ? &r : nullptr, lhs, rhs);
    if (lneg != rneg) {
        // Floor semantics: a non-zero remainder moves the quotient one further from zero
        // and becomes |d| - r with the divisor's sign.
        if (r.len != 0) {
            dig_t one_dig[MPZ_NUM_DIG_FOR_INT];
            mpz_t one;
            mpz_init_fixed_from_int(&one, one_dig, MPZ_NUM_DIG_FOR_INT, 1);
            mpz_add_inpl(&q, &q, &one);
            mpz_add_signed(&r, rhs, false, &r, true);
        }
        q.neg = q.len != 0;
    }
    r.neg = r.len != 0 && rneg;
    if (dest_quo != nullptr) {
        mpz_move(dest_quo, &q);
    }
    if (dest_rem != nullptr) {
        mpz_move(dest_rem, &r);
    }
    mpz_deinit(&q);
    mpz_deinit(&r);
}

// ---------------------------------------------------------------------------
// Powers.

void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (rhs->len == 0) {
        mpz_set_from_int(dest, 1);
        return;
    }
    if (lhs->len == 0) {
        mpz_set_from_int(dest, 0);
        return;
    }
    bool neg = lhs->neg && (rhs->dig[0] & 1);
    if (lhs->len == 1 && lhs->dig[0] == 1) {
        mpz_set_from_int(dest, neg ? -1 : 1);
        return;
    }
    // |lhs| >= 2, so an exponent of 2^32 or more cannot be stored.
    ko_uint_t e;
    if (!mpz_as_uint_checked(rhs, &e) || mpz_bit_length(lhs) - 1 > (size_t)(MPZ_MAX_DIG * DIG_BITS) / e) {
        too_big();
    }
    size_t bl = mpz_bit_length(lhs);
    if (lhs->len == bl / DIG_BITS + 1 && (lhs->dig[lhs->len - 1] & (lhs->dig[lhs->len - 1] - 1)) == 0 &&
        mpn_norm(lhs->dig, lhs->len - 1) == 0) {
        // A power of two: one shift.
        mpz_set_from_int(dest, 1);
        mpz_shl_inpl(dest, dest, (bl - 1) * (size_t)e);
        dest->neg = neg;
        return;
    }
    // Left to right: square the result, multiply by the (small) base for each 1 bit.
    mpz_t base, res;
    mpz_init_zero(&base);
    mpz_init_zero(&res);
    mpz_abs_inpl(&base, lhs);
    mpz_set(&res, &base);
    int top = 31 - __builtin_clz((unsigned)e);
    for (int i = top - 1; i >= 0; --i) {
        mpz_mul_inpl(&res, &res, &res);
        if ((e >> i) & 1) {
            mpz_mul_inpl(&res, &res, &base);
        }
    }
    res.neg = neg;
    mpz_move(dest, &res);
    mpz_deinit(&base);
    mpz_deinit(&res);
}

void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *mod) {
    mpz_t base, res, e;
    mpz_init_zero(&base);
    mpz_init_from_int(&res, 1);
    mpz_init_zero(&e);
    mpz_set(&e, rhs);
    mpz_divmod_inpl(nullptr, &base, lhs, mod);
    mpz_divmod_inpl(nullptr, &res, &res, mod);  // 1 % mod: 0 for |mod| == 1
    while (e.len != 0) {
        if (e.dig[0] & 1) {
            mpz_mul_inpl(&res, &res, &base);
            mpz_divmod_inpl(nullptr, &res, &res, mod);
        }
        mpz_shr_inpl(&e, &e, 1);
        if (e.len != 0) {
            mpz_mul_inpl(&base, &base, &base);
            mpz_divmod_inpl(nullptr, &base, &base, mod);
        }
    }
    mpz_move(dest, &res);
    mpz_deinit(&base);
    mpz_deinit(&res);
    mpz_deinit(&e);
}

// ---------------------------------------------------------------------------
// Conversions to machine numbers and bytes.

ko_int_t mpz_hash(const mpz_t *z) {
    ko_uint_t v = 0;
    for (size_t i = z->len < 2 ? z->len : 2; i-- > 0;) {
        v = (v << DIG_BITS) | z->dig[i];
    }
    return (ko_int_t)(z->neg ? (ko_uint_t)0 - v : v);  // modulo 2^32, like the digits
}

bool mpz_as_int_checked(const mpz_t *z, ko_int_t *value) {
    const ko_uint_t sign_bit = (ko_uint_t)1 << (8 * sizeof(ko_uint_t) - 1);
    ko_uint_t v = 0;
    for (size_t i = z->len; i-- > 0;) {
        if ((v >> (8 * sizeof(ko_uint_t) - DIG_BITS)) != 0) {
            return false;  // the magnitude needs more than a word
        }
        v = (v << DIG_BITS) | z->dig[i];
    }
    // A word holds magnitudes up to 2^31 - 1, and 2^31 when negative.
    if (v > sign_bit || (v == sign_bit && !z->neg)) {
        return false;
    }
    *value = z->neg ? (ko_int_t)(0u - v) : (ko_int_t)v;
    return true;
}

bool mpz_as_uint_checked(const mpz_t *z, ko_uint_t *value) {
    if (z->neg || z->len > 2) {
        return false;
    }
    ko_uint_t v = 0;
    for (size_t i = z->len; i-- > 0;) {
        v = (v << DIG_BITS) | z->dig[i];
    }
    *value = v;
    return true;
}

bool mpz_as_ll_checked(const mpz_t *z, long long *value) {
    if (z->len > MPZ_NUM_DIG_FOR_LL) {
        return false;
    }
    unsigned long long v = 0;
    for (size_t i = z->len; i-- > 0;) {
        v = (v << DIG_BITS) | z->dig[i];
    }
    if (z->neg) {
        if (v > (1ull << 63)) {
            return false;
        }
        *value = (long long)(0ull - v);
    } else {
        if (v >= (1ull << 63)) {
            return false;
        }
        *value = (long long)v;
    }
    return true;
}

ko_int_t mpz_as_int_truncated(const mpz_t *z) {
    ko_uint_t v = mpz_hash(z);
    return (ko_int_t)v;
}

// Bits [pos, pos + count) of |z| for count <= 32.
static uint32_t mpz_get_bits(const mpz_t *z, size_t pos, unsigned count) {
    uint32_t v = 0;
    for (unsigned i = 0; i < count; ++i) {
        size_t p = pos + i;
        size_t di = p / DIG_BITS;
        if (di < z->len && ((z->dig[di] >> (p % DIG_BITS)) & 1)) {
            v |= (uint32_t)1 << i;
        }
    }
    return v;
}

// True if any of the bits below pos of |z| is set.
static bool mpz_any_bits_below(const mpz_t *z, size_t pos) {
    size_t di = pos / DIG_BITS;
    for (size_t i = 0; i < di && i < z->len; ++i) {
        if (z->dig[i] != 0) {
            return true;
        }
    }
    return di < z->len && (z->dig[di] & ((1u << (pos % DIG_BITS)) - 1)) != 0;
}

ko_float_t mpz_as_float(const mpz_t *z) {
    size_t bl = mpz_bit_length(z);
    ko_float_t f;
    if (bl <= 24) {
        f = (ko_float_t)mpz_get_bits(z, 0, 24);
    } else if (bl > 129) {
        f = INFINITY;
    } else {
        // The top 26 bits, then round half to even on the two extra bits and the rest.
        uint32_t m;
        bool sticky;
        if (bl == 25) {
            m = mpz_get_bits(z, 0, 25) << 1;
            sticky = false;
        } else {
            m = mpz_get_bits(z, bl - 26, 26);
            sticky = (m & 1) || mpz_any_bits_below(z, bl - 26);
        }
        bool guard = (m & 2) != 0;
        m >>= 2;
        if (guard && (sticky || (m & 1))) {
            ++m;
        }
        f = ldexpf((ko_float_t)m, (int)(bl - 24));
    }
    return z->neg ? -f : f;
}

bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf) {
    size_t bl = mpz_bit_length(z);
    bool fits;
    if (bl == 0) {
        fits = true;
    } else if (!z->neg) {
        fits = as_signed ? bl + 1 <= 8 * len : bl <= 8 * len;
    } else if (!as_signed) {
        fits = false;
    } else {
        // -2^(8 len - 1) <= z: bit_length(|z| - 1) <= 8 len - 1; |z| - 1 loses a bit only
        // when |z| is a power of two.
        bool pow2 = !mpz_any_bits_below(z, bl - 1);
        fits = (pow2 ? bl - 1 : bl) + 1 <= 8 * len;
    }
    ddig_t carry = 1;
    for (size_t i = 0; i < len; ++i) {
        size_t di = i / 2;
        ddig_t b = di < z->len ? (z->dig[di] >> (8 * (i & 1))) & 0xff : 0;
        if (z->neg) {
            b = (~b & 0xff) + carry;
            carry = b >> 8;
            b &= 0xff;
        }
        buf[big_endian ? len - 1 - i : i] = (uint8_t)b;
    }
    return fits;
}

// ---------------------------------------------------------------------------
// Text.

static unsigned floor_log2(unsigned base) {
    return 31 - (unsigned)__builtin_clz(base);
}

// z = the number with digit values d[0, n) (most significant first), one multiply-add per
// digit-sized group.
static void from_digits_simple(mpz_t *z, const uint8_t *d, size_t n, unsigned base) {
    limb_builder_t b;
    limb_builder_start(&b, z, n * (32 - (size_t)__builtin_clz(base - 1)));
    uint32_t v = 0, m = 1;
    for (size_t i = 0; i < n; ++i) {
        if ((uint64_t)m * base > 0xffffffffu) {
            limb_builder_add(&b, m, v);
            v = 0;
            m = 1;
        }
        v = v * base + d[i];
        m *= base;
    }
    if (m > 1) {
        limb_builder_add(&b, m, v);
    }
    limb_builder_finish(&b, false);
}

static unsigned chunk_of_base(unsigned base, unsigned *k);

// Splits off the last k 2^j digits (k digits per chunk, k 2^j < n <= k 2^(j + 1)), converts
// both parts and joins them as hi * pw[j] + lo, with pw[j] = base^(k 2^j) made on demand.
static void from_digits_rec(mpz_t *z, const uint8_t *d, size_t n, unsigned base, unsigned k, mpz_t *pw, int *npw) {
    if (n <= STR_PARSE_DC_THRESHOLD) {
        from_digits_simple(z, d, n, base);
        return;
    }
    int j = 0;
    while (((size_t)k << (j + 1)) < n) {
        ++j;
    }
    while (*npw <= j) {
        mpz_init_zero(&pw[*npw]);
        if (*npw == 0) {
            unsigned kk;
            mpz_set_from_int(&pw[0], (ko_int_t)chunk_of_base(base, &kk));
        } else {
            mpz_mul_inpl(&pw[*npw], &pw[*npw - 1], &pw[*npw - 1]);
        }
        ++*npw;
    }
    size_t lo_n = (size_t)k << j;
    mpz_t hi, lo;
    mpz_init_zero(&hi);
    mpz_init_zero(&lo);
    from_digits_rec(&hi, d, n - lo_n, base, k, pw, npw);
    from_digits_rec(&lo, d + n - lo_n, lo_n, base, k, pw, npw);
    mpz_mul_inpl(z, &hi, &pw[j]);
    mpz_add_inpl(z, z, &lo);
    mpz_deinit(&hi);
    mpz_deinit(&lo);
}

static void from_digits_dc(mpz_t *z, const uint8_t *d, size_t n, unsigned base) {
    unsigned k;
    chunk_of_base(base, &k);
    mpz_t pw[40];
    int npw = 0;
    from_digits_rec(z, d, n, base, k, pw, &npw);
    for (int i = 0; i < npw; ++i) {
        mpz_deinit(&pw[i]);
    }
}

// An upper bound of the digits of |z| in `base`: log10(2) < 1234 / 4096; other bases use
// the integer part of log2(base).
static size_t digit_bound(const mpz_t *z, unsigned base) {
    size_t bits = mpz_bit_length(z);
    return base == 10 ? bits * 1234 / 4096 + 1 : bits / floor_log2(base) + 1;
}

size_t mpz_as_str_size(const mpz_t *z, unsigned base, const char *prefix, char comma) {
    size_t ndig = digit_bound(z, base);
    size_t groups = comma ? ndig / (base == 10 ? 3 : 4) : 0;
    return ndig + groups + (prefix != nullptr ? strlen(prefix) : 0) + 3;
}

// The largest power base^k that fits a digit; returns it and sets *k.
static unsigned chunk_of_base(unsigned base, unsigned *k) {
    unsigned p = base, n = 1;
    while (p * base <= MPZ_DIG_MASK) {
        p *= base;
        ++n;
    }
    *k = n;
    return p;
}

// The largest power base^k below 2^32; returns it and sets *k.
static uint32_t chunk32_of_base(unsigned base, unsigned *k) {
    uint32_t p = base;
    unsigned n = 1;
    while ((uint64_t)p * base <= 0xffffffffu) {
        p *= base;
        ++n;
    }
    *k = n;
    return p;
}

// Writes the k digit values of one chunk backwards before p; returns the new start.
static inline char *chunk_digits(uint32_t rem, unsigned base, unsigned k, char *p) {
    if (base == 10) {
        // A constant divisor: multiplications, not divisions.
        for (unsigned i = 0; i < k; ++i) {
            *--p = (char)(rem % 10);
            rem /= 10;
        }
    } else {
        for (unsigned i = 0; i < k; ++i) {
            *--p = (char)(rem % base);
            rem /= base;
        }
    }
    return p;
}

// Writes the digit values of d[0, n) in `base` (not a power of two) backwards so that they
// end just before `end`, without leading zeros (one zero for the number zero), and returns
// where they start. The number is divided repeatedly by the largest power of the base below
// 2^32 (10^9 in decimal), a limb at a time with a precomputed reciprocal.
static char *str_by_chunks(const dig_t *d, size_t n, unsigned base, char *end) {
    size_t ln = (n + 1) / 2;
    limb_t local[64];
    limb_t *l = ln <= KO_ARRAY_SIZE(local) ? local : (limb_t *)(void *)dig_alloc(2 * ln);
    limbs_pack(l, d, n);
    while (ln > 0 && l[ln - 1] == 0) {
        --ln;
    }
    unsigned k;
    limb_divisor_t div;
    limb_divisor_init(&div, chunk32_of_base(base, &k));
    char *p = end;
    if (base == 10) {
        // Twenty-seven digits a pass; the top chunk without leading zeros.
        while (ln > 0) {
            uint32_t r[3];
            l_divrem_1_thrice_const<1000000000u>(l, ln, r);
            while (ln > 0 && l[ln - 1] == 0) {
                --ln;
            }
            int top = ln != 0 ? 3 : r[2] != 0 ? 3 : r[1] != 0 ? 2 : 1;
            for (int c = 0; c < top; ++c) {
                if (ln != 0 || c + 1 < top) {
                    p = chunk_digits(r[c], 10, 9, p);
                } else {
                    uint32_t lo = r[c];
                    do {
                        *--p = (char)(lo % 10);
                        lo /= 10;
                    } while (lo != 0);
                }
            }
        }
        ln = 0;
    }
    while (ln > 0) {
        uint32_t rem = l_divrem_1(l, l, ln, &div);
        if (l[ln - 1] == 0) {
            --ln;
        }
        if (ln != 0) {
            p = chunk_digits(rem, base, k, p);
        } else {
            // The top chunk: its significant digits only.
            do {
                *--p = (char)(rem % base);
                rem /= base;
            } while (rem != 0);
        }
    }
    if (p == end) {
        *--p = 0;
    }
    if (l != local) {
        dig_free((dig_t *)(void *)l);
    }
    return p;
}

// Writes |x| as digit values (0..base-1) right-aligned in out[0, width), zero-filled on
// the left. x must have at most `width` digits; x is destroyed.
static void str_simple(mpz_t *x, unsigned base, char *out, size_t width) {
    char *start = str_by_chunks(x->dig, x->len, base, out + width);
    memset(out, 0, (size_t)(start - out));
    x->len = 0;
}

// The digit values of |z| for a base that is a power of two, read straight from the bits,
// most significant first; returns their count.
static size_t str_digits_pow2(const mpz_t *z, unsigned base, char *out) {
    unsigned b = floor_log2(base);
    size_t nd = (mpz_bit_length(z) + b - 1) / b;
    if (nd == 0) {
        out[0] = 0;
        return 1;
    }
    uint32_t acc = 0;
    unsigned n_acc = 0;
    size_t di = 0;
    for (size_t i = 0; i < nd; ++i) {
        if (n_acc < b) {
            if (di < z->len) {
                acc |= (uint32_t)z->dig[di++] << n_acc;
                n_acc += DIG_BITS;
            } else {
                n_acc = b;  // the bits above the top digit are zero
            }
        }
        out[nd - 1 - i] = (char)(acc & (base - 1));
        acc >>= b;
        n_acc -= b;
    }
    return nd;
}

struct str_levels_t {
    unsigned base;
    unsigned k;      // digits of the base in one chunk
    mpz_t pw[32];    // pw[i] = chunk^(2^i)
    mpz_t mu[32];    // reciprocals of pw[i], computed on first use when pw[i] is large
    bool has_mu[32];
};

// q, r = divmod(x, pw[level]) for x < pw[level + 1], by Barrett reduction with the level's
// cached reciprocal when the power is large.
static void str_divmod(str_levels_t *lv, mpz_t *q, mpz_t *r, const mpz_t *x, int level) {
    const mpz_t *d = &lv->pw[level];
    if (d->len >= FAST_DIV_THRESHOLD && x->len > d->len) {
        if (!lv->has_mu[level]) {
            mpz_init_zero(&lv->mu[level]);
            mpz_recip(&lv->mu[level], d);
            lv->has_mu[level] = true;
        }
        mpz_barrett(q, r, x, d, &lv->mu[level]);
    } else {
        divmod_mag(q, r, x, d);
    }
}

// Writes x (< pw[level + 1]) as exactly k * 2^(level + 1) digit values into out.
static void str_rec(str_levels_t *lv, const mpz_t *x, int level, char *out) {
    size_t width = (size_t)lv->k << (level + 1);
    if (level < 0 || x->len <= STR_DC_THRESHOLD) {
        mpz_t t;
        mpz_init_zero(&t);
        mpz_set(&t, x);
        str_simple(&t, lv->base, out, width);
        mpz_deinit(&t);
        return;
    }
    mpz_t q, r;
    mpz_init_zero(&q);
    mpz_init_zero(&r);
    str_divmod(lv, &q, &r, x, level);
    str_rec(lv, &q, level - 1, out);
    mpz_deinit(&q);
    str_rec(lv, &r, level - 1, out + width / 2);
    mpz_deinit(&r);
}

// Writes |x| (< pw[level + 1]) as digit values without leading zeros at out and returns
// the end: the top part unpadded, every part below it padded to its full width.
// The leaf of str_top: x without leading zeros at out, where the buffer has room for
// digit_bound(x) values (x is the number's top part, written first at the buffer's start).
static char *str_top_leaf(const mpz_t *x, unsigned base, char *out) {
    char *end = out + digit_bound(x, base);
    char *start = str_by_chunks(x->dig, x->len, base, end);
    size_t n = (size_t)(end - start);
    memmove(out, start, n);
    return out + n;
}

static char *str_top(str_levels_t *lv, const mpz_t *x, int level, char *out, bool outermost) {
    while (level >= 0 && mpz_cmp(x, &lv->pw[level]) < 0) {
        --level;
    }
    if (level < 0 || x->len <= STR_DC_THRESHOLD) {
        return str_top_leaf(x, lv->base, out);
    }
    mpz_t q, r;
    mpz_init_zero(&q);
    mpz_init_zero(&r);
    str_divmod(lv, &q, &r, x, level);
    if (outermost) {
        // The largest power and its reciprocal are used by this first division only.
        mpz_deinit(&lv->pw[level]);
        if (lv->has_mu[level]) {
            mpz_deinit(&lv->mu[level]);
            lv->has_mu[level] = false;
        }
    }
    out = str_top(lv, &q, level - 1, out, false);
    mpz_deinit(&q);
    str_rec(lv, &r, level - 1, out);
    mpz_deinit(&r);
    return out + ((size_t)lv->k << level);
}

// Writes the digit values of |z| at out, most significant first, without leading zeros (at
// least one); returns their count.
static size_t str_digits(const mpz_t *z, unsigned base, char *out) {
    if ((base & (base - 1)) == 0) {
        return str_digits_pow2(z, base, out);
    }
    mpz_t a;
    a = *z;
    a.neg = 0;
    if (z->len <= STR_DC_THRESHOLD) {
        return (size_t)(str_top_leaf(&a, base, out) - out);
    }
    str_levels_t lv;
    lv.base = base;
    dig_t chunk = (dig_t)chunk_of_base(base, &lv.k);
    mpz_init_from_int(&lv.pw[0], chunk);
    lv.has_mu[0] = false;
    int levels = 1;
    // Square until the last power exceeds |z|, which then splits at levels - 2.
    while (mpz_cmp(&lv.pw[levels - 1], &a) <= 0 && levels < 32) {
        mpz_init_zero(&lv.pw[levels]);
        mpz_mul_inpl(&lv.pw[levels], &lv.pw[levels - 1], &lv.pw[levels - 1]);
        lv.has_mu[levels] = false;
        ++levels;
    }
    size_t n = (size_t)(str_top(&lv, &a, levels - 2, out, true) - out);
    for (int i = 0; i < levels; ++i) {
        mpz_deinit(&lv.pw[i]);
        if (lv.has_mu[i]) {
            mpz_deinit(&lv.mu[i]);
        }
    }
    return n;
}

size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char, char comma, char *str) {
    char *s = str;
    if (z->neg) {
        *s++ = '-';
    }
    if (prefix != nullptr) {
        while (*prefix) {
            *s++ = *prefix++;
        }
    }
    // Digit values first, then characters and grouping in place from the right.
    size_t n = str_digits(z, base, s);
    unsigned group = base == 10 ? 3 : 4;
    size_t total = n + (comma ? (n - 1) / group : 0);
    char *dst = s + total;
    *dst = 0;
    for (size_t i = n; i-- > 0;) {
        unsigned d = (unsigned char)s[i];
        *--dst = (char)(d < 10 ? '0' + d : base_char + (d - 10));
        size_t from_right = n - i;
        if (comma && i != 0 && from_right % group == 0) {
            *--dst = comma;
        }
    }
    return (size_t)(s + total - str);
}
