// Formatting single-precision floats as decimal text.
//
// A float has at most 9 significant decimal digits; anything beyond is printed as zeros.
// The digits are not derived with big-number arithmetic: a candidate mantissa of k digits
// is computed in single precision (exact to about 6 digits), written, parsed back with the
// same parser that reads literals, and corrected by a short binary search until the text
// reads back as the value. Values compare with their two lowest mantissa bits cleared,
// because a float stored in a value word does not keep them. Starting with few digits and
// adding one at a time gives the shortest text that reads back, which is what repr prints.

#include "py/formatfloat.h"

#include <cmath>
#include <cstring>

#include "py/parsenum.h"

#define FMT_CASE (0x20)  // lower-case letters
#define FMT_EXP (1)
#define FMT_GENERAL (2)
#define FMT_FIXED (4)

#define DEC_NONE (-1)  // no decimal point among the digits

static inline uint32_t float_bits(ko_float_t f) {
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

// Writes the digits of `mantissa` (k of them, leading zeros kept) at s, with the decimal
// point after digit `dec`, `trailing` zeros, and the exponent when the style asks for one.
// cap is 10^k. Returns the length of the text from buf.
static int ko_format_mantissa(uint32_t mantissa, uint32_t cap, char *buf, char *s, int k, int exp_limit, int trailing,
                              int dec, int e, int flags) {
    int style = flags & (FMT_EXP | FMT_GENERAL | FMT_FIXED);
    // 1. Rounding carried into a new leading digit.
    if (mantissa != 0 && mantissa >= cap) {
        if (style == FMT_FIXED) {
            ++k;
            if (dec != DEC_NONE) {
                ++dec;
            }
        } else {
            ++e;
            mantissa /= 10;
        }
    }
    // 2. The general style prints small exponents in plain form.
    if (style == FMT_GENERAL && e != 0) {
        if (e >= -4 && e < 0) {
            for (int drop = -e; drop > 0 && k > 1 && mantissa % 10 == 0; --drop) {
                mantissa /= 10;
                --k;
            }
            *s++ = '0';
            *s++ = '.';
            for (int i = 0; i < -e - 1; ++i) {
                *s++ = '0';
            }
            dec = DEC_NONE;
            e = 0;
        } else if (e > 0 && e < exp_limit) {
            dec = e;
            if (dec > k - 1) {
                trailing = dec - (k - 1);
            }
            e = 0;
        }
    }
    // 3. The digits, with the point when it falls inside them.
    char digits[12];
    for (int i = k - 1; i >= 0; --i) {
        digits[i] = (char)('0' + mantissa % 10);
        mantissa /= 10;
    }
    char *num = s;
    for (int i = 0; i < k; ++i) {
        *s++ = digits[i];
        if (i == dec && i < k - 1) {
            *s++ = '.';
        }
    }
    // 4. Trailing zeros, with the point when it falls among them.
    for (int j = 0; j < trailing; ++j) {
        if (dec != DEC_NONE && j == dec + 1 - k) {
            *s++ = '.';
        }
        *s++ = '0';
    }
    // 5. The general style drops zeros after the point.
    if (style == FMT_GENERAL && memchr(buf, '.', (size_t)(s - buf)) != nullptr) {
        while (s > num && s[-1] == '0') {
            --s;
        }
        if (s[-1] == '.') {
            --s;
        }
    }
    // 6. The exponent.
    if (style == FMT_EXP || (style == FMT_GENERAL && e != 0)) {
        *s++ = (char)('E' | (flags & FMT_CASE));
        if (e < 0) {
            *s++ = '-';
            e = -e;
        } else {
            *s++ = '+';
        }
        if (e >= 100) {
            *s++ = (char)('0' + e / 100);
            e %= 100;
        }
        *s++ = (char)('0' + e / 10);
        *s++ = (char)('0' + e % 10);
    }
    *s = 0;
    return (int)(s - buf);
}

// round(f * 10^s), halves to even, computed exactly in 64-bit integers for a finite f >= 0;
// false when the intermediate values would not fit (the caller then estimates).
static bool exact_scaled(ko_float_t f, int s, uint32_t *out) {
    static const uint64_t pow10[20] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull,
                                       100000000ull, 1000000000ull, 10000000000ull, 100000000000ull,
                                       1000000000000ull, 10000000000000ull, 100000000000000ull,
                                       1000000000000000ull, 10000000000000000ull, 100000000000000000ull,
                                       1000000000000000000ull, 10000000000000000000ull};
    uint32_t bits = float_bits(f);
    uint32_t ef = (bits >> 23) & 0xff;
    uint64_t m = ef == 0 ? (bits & 0x7fffff) : ((bits & 0x7fffff) | 0x800000);
    int e = ef == 0 ? -149 : (int)ef - 150;  // f = m * 2^e
    uint64_t num, den;  // f * 10^s = num / den
    if (s >= 0) {
        if (s > 11) {
            return false;
        }
        num = m * pow10[s];
        if (e >= 0) {
            if (e > 63 - (64 - __builtin_clzll(num | 1))) {
                return false;
            }
            num <<= e;
            den = 1;
        } else {
            if (-e > 62) {
                return false;
            }
            den = 1ull << -e;
        }
    } else {
        if (-s > 19) {
            return false;
        }
        den = pow10[-s];
        if (e >= 0) {
            if (e > 39) {
                return false;
            }
            num = m << e;
        } else {
            if (-e + (64 - __builtin_clzll(den)) > 63) {
                return false;
            }
            num = m;
            den <<= -e;
        }
    }
    uint64_t q = num / den, rem = num % den;
    if (2 * rem > den || (2 * rem == den && (q & 1))) {
        ++q;
    }
    if (q > 0xffffffffull) {
        return false;
    }
    *out = (uint32_t)q;
    return true;
}

int ko_format_float(ko_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    KO_ASSERT(buf_size > 18);
    const int prec_in = prec;
    char *s = buf;
    if (std::signbit(f) && !std::isnan(f)) {
        *s++ = '-';
        f = -f;
    } else if (sign) {
        *s++ = sign;
    }
    int size = (int)buf_size - (int)(s - buf);
    bool upper = fmt >= 'A' && fmt <= 'Z';
    if (std::isinf(f) || std::isnan(f)) {
        const char *text = std::isinf(f) ? (upper ? "INF" : "inf") : (upper ? "NAN" : "nan");
        memcpy(s, text, 4);
        return (int)(s - buf) + 3;
    }

    char lfmt = (char)(fmt | 0x20);
    int flags = (upper ? 0 : FMT_CASE) | (lfmt == 'f' ? FMT_FIXED : lfmt == 'g' ? FMT_GENERAL : FMT_EXP);
    int max_digits = size - 3;
    int exp_limit;
    if (prec < 0) {
        prec = 6;
        exp_limit = 6 < max_digits ? 6 : max_digits;
    } else if (prec == 99) {
        prec = 9;
        exp_limit = 16;
    } else {
        exp_limit = prec < max_digits ? prec : max_digits;
    }

    // The decimal exponent: 10^e <= f < 10^(e + 1).
    int e = 0;
    if (f != 0) {
        int bexp = (int)((float_bits(f) >> 23) & 0xff) - 127;
        e = (int)(bexp * 0.30103);
        while (e > -46 && f < ko_decimal_exp(1.0f, e)) {
            --e;
        }
        while (e < 38 && f >= ko_decimal_exp(1.0f, e + 1)) {
            ++e;
        }
    }

    // Significant digits, extra zeros and direct leading zeros.
    int n;
    int lead = 0;
    int style = flags & (FMT_EXP | FMT_GENERAL | FMT_FIXED);
    if (style == FMT_FIXED) {
        if (e < 1 || prec + e + 2 <= size) {
            int after = prec < max_digits ? prec : max_digits;
            if (e >= 0) {
                n = e + 1 + after;
            } else if (e >= -2) {
                n = after + 1;
            } else if (after > 2) {
                lead = (-e < after ? -e : after) - 2;
                n = after - lead;
            } else {
                n = after + 1;
            }
        } else {
            flags = (flags & FMT_CASE) | FMT_GENERAL;
            style = FMT_GENERAL;
            n = prec + 1;
        }
    } else if (style == FMT_GENERAL) {
        n = prec == 0 ? 1 : prec;
    } else {
        n = prec + 1;
    }
    int extra = 0;
    if (n > 9) {
        extra = n - 9;
        n = 9;
    }
    int overhead = style == FMT_FIXED ? 3 : 7;
    int extra_zeros = size - n - overhead;
    if (extra_zeros > extra) {
        extra_zeros = extra;
    }
    if (extra_zeros < 0) {
        extra_zeros = 0;
    }

    // Search for the digits, one more at a time.
    uint32_t want = float_bits(f) & ~(uint32_t)3;
    char *num = s;  // the number text, read back to check it
    int len = 0;
    // With an explicit precision of up to 7 significant digits (within a float's accuracy)
    // the digits must be the correctly rounded ones, not merely ones that read back as the
    // value: the candidate nearest to the value is taken, starting at the full digit count.
    bool nearest = prec_in != KO_FLOAT_REPR_PREC && n <= 7;
    uint32_t best = 0;
    for (int k = nearest ? n : n < 6 ? n : 6;; ++k) {
        int trailing = n + extra_zeros - k;
        int dec, scale;
        char *mant_s = s;
        if (f == 0) {
            dec = 0;
            scale = 0;
        } else if (style != FMT_FIXED) {
            dec = 0;
            scale = k - e - 1;
        } else if (e >= 0) {
            dec = e;
            scale = k - e - 1;
        } else if (lead == 0) {
            dec = 0;
            scale = k - 1;
        } else {
            dec = DEC_NONE;
            scale = k + lead;
        }
        if (lead != 0) {
            mant_s = s;
            *mant_s++ = '0';
            *mant_s++ = '.';
            for (int i = 0; i < lead; ++i) {
                *mant_s++ = '0';
            }
        }
        if (nearest && exact_scaled(f, scale, &best)) {
            // The correctly rounded digits, exactly.
            uint32_t cap = 1;
            for (int i = 0; i < k; ++i) {
                cap *= 10;
            }
            len = ko_format_mantissa(best, cap, buf, mant_s, k, exp_limit, trailing, dec, e, flags);
            break;
        }
        uint32_t m = 1;
        if (k < 7 || scale < 2) {
            m = 1;
        } else if (k == 7 || scale == 2) {
            m = 10;
            scale -= 1;
        } else {
            m = 100;
            scale -= 2;
        }
        uint32_t cap = 1;
        for (int i = 0; i < k; ++i) {
            cap *= 10;
        }
        ko_float_t scaled = ko_decimal_exp(f, scale);
        uint32_t t = m * (uint32_t)(scaled + 0.5f);
        // A value exactly halfway between two candidates (2.5 to no decimals, 0.125 to two):
        // the even one is the answer, as in printf, whatever the parsed texts' errors say.
        bool halfway = m == 1 && scaled - floorf(scaled) == 0.5f;
        len = ko_format_mantissa(t, cap, buf, mant_s, k, exp_limit, trailing, dec, e, flags);
        ko_float_t back;
        ko_parse_float_internal(num, (size_t)(buf + len - num), &back);
        if (nearest ? back == f : (float_bits(back) & ~(uint32_t)3) == want) {
            break;
        }
        // Walk toward the value in halving steps, remembering the closest candidate.
        uint32_t step = k > 6 ? (uint32_t)1 << (3 * k - 18) : 1;
        best = t;
        ko_float_t best_diff = fabsf(back - f);
        bool done = false;
        for (int i = 0; i < 12; ++i) {
            if (back > f) {
                t = t >= step ? t - step : 0;
            } else {
                t += step;
            }
            len = ko_format_mantissa(t, cap, buf, mant_s, k, exp_limit, trailing, dec, e, flags);
            ko_parse_float_internal(num, (size_t)(buf + len - num), &back);
            if (nearest ? back == f : (float_bits(back) & ~(uint32_t)3) == want) {
                done = true;
                break;
            }
            ko_float_t diff = fabsf(back - f);
            if (diff < best_diff || (diff == best_diff && t % 10 == 0)) {
                best = t;
                best_diff = diff;
            }
            if (step == 1) {
                break;
            }
            step /= 2;
        }
        if (done) {
            break;
        }
        if (k >= n) {
            if (halfway) {
                best = (uint32_t)floorf(scaled);
                best += best & 1;
            }
            if (best != t) {
                len = ko_format_mantissa(best, cap, buf, mant_s, k, exp_limit, trailing, dec, e, flags);
            }
            break;
        }
    }
    return len;
}
