// Property tests of the arbitrary-precision integers against identities that cannot hold
// by accident, on random operands of many sizes (below and above the thresholds where
// Karatsuba multiplication, Newton-reciprocal division and divide-and-conquer text
// conversion take over), plus independent oracles: 64-bit arithmetic for small operands, a
// schoolbook product over the raw digits, and a hexadecimal dump made from the digits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "py/mpz.h"
#include "tests/unit/heap_fixture.h"

namespace {

// An mpz with automatic clean-up, for test code only.
struct Z {
    mpz_t z;
    Z() { mpz_init_zero(&z); }
    // The last argument marks v as signed, so Z(-7) becomes a negative number and not a huge
    // positive one.
    explicit Z(long long v) {
        mpz_init_zero(&z);
        mpz_set_from_ll(&z, v, true);
    }
    // Copying is written out because the destructor releases the digits: a memberwise copy would
    // leave two objects with the same digit pointer and release it twice. The new mpz is
    // initialised first, since mpz_set works on an existing number.
    Z(const Z &o) {
        mpz_init_zero(&z);
        mpz_set(&z, &o.z);
    }
    Z &operator=(const Z &o) {
        mpz_set(&z, &o.z);
        return *this;
    }
    ~Z() { mpz_deinit(&z); }
    mpz_t *p() { return &z; }
    const mpz_t *p() const { return &z; }
};

// This helper and those below compute into a fresh destination, so the result does not overlap an
// operand. AliasedDestinations relies on that when it takes their results as the expected values.
Z add(const Z &a, const Z &b) {
    Z r;
    mpz_add_inpl(r.p(), a.p(), b.p());
    return r;
}
Z sub(const Z &a, const Z &b) {
    Z r;
    mpz_sub_inpl(r.p(), a.p(), b.p());
    return r;
}
Z mul(const Z &a, const Z &b) {
    Z r;
    mpz_mul_inpl(r.p(), a.p(), b.p());
    return r;
}
// Quotient and remainder follow floor division, so -7 by 2 gives -4 and 1. Both pointers are
// dereferenced and must not be null here, although mpz_divmod_inpl itself takes null for a result
// that is not wanted.
void divmod(const Z &a, const Z &b, Z *q, Z *r) {
    mpz_divmod_inpl(q->p(), r->p(), a.p(), b.p());
}
Z neg(const Z &a) {
    Z r;
    mpz_neg_inpl(r.p(), a.p());
    return r;
}
Z inv(const Z &a) {
    Z r;
    mpz_not_inpl(r.p(), a.p());
    return r;
}
Z band(const Z &a, const Z &b) {
    Z r;
    mpz_and_inpl(r.p(), a.p(), b.p());
    return r;
}
Z bor(const Z &a, const Z &b) {
    Z r;
    mpz_or_inpl(r.p(), a.p(), b.p());
    return r;
}
Z bxor(const Z &a, const Z &b) {
    Z r;
    mpz_xor_inpl(r.p(), a.p(), b.p());
    return r;
}
Z shl(const Z &a, size_t n) {
    Z r;
    mpz_shl_inpl(r.p(), a.p(), n);
    return r;
}
Z shr(const Z &a, size_t n) {
    Z r;
    mpz_shr_inpl(r.p(), a.p(), n);
    return r;
}
bool eq(const Z &a, const Z &b) {
    return mpz_cmp(a.p(), b.p()) == 0;
}

// The size from mpz_as_str_size is an upper bound with room for the terminator, while the returned
// length leaves the terminator out. That is why n must be strictly smaller, and why the string is
// cut to n afterwards.
std::string str(const Z &a, unsigned base = 10, char comma = 0, const char *prefix = nullptr) {
    std::string s(mpz_as_str_size(a.p(), base, prefix, comma), '\0');
    size_t n = mpz_as_str_inpl(a.p(), base, prefix, 'a', comma, &s[0]);
    EXPECT_LT(n, s.size());
    s.resize(n);
    return s;
}

// The sign is stripped here because mpz_set_from_str takes it as a flag. Its return value is the
// number of characters read, so the check fails if parsing stops early: for "-255" the offset is 1
// and 3 characters must be consumed.
Z parse(const std::string &s, unsigned base = 10) {
    Z r;
    bool neg = !s.empty() && s[0] == '-';
    size_t off = neg ? 1 : 0;
    size_t n = mpz_set_from_str(r.p(), s.data() + off, s.size() - off, neg, base);
    EXPECT_EQ(n, s.size() - off) << s;
    return r;
}

// The digits themselves, least significant first, for the oracles below.
std::vector<uint16_t> digits(const Z &a) {
    // The sign is not part of the digits, so callers compare it separately. Zero has no digits and
    // gives an empty vector.
    return std::vector<uint16_t>(a.z.dig, a.z.dig + a.z.len);
}

class Rng {
  public:
    // Each test passes a constant seed, so a failing run can be repeated with the same standard
    // library.
    explicit Rng(unsigned seed) : g_(seed) {}
    // n must be at least 1: with 0 the upper bound n - 1 would wrap to the largest unsigned value.
    unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(g_); }
    // A random number of 0..max_dig digits; some are runs of 0xffff or 0 digits, which
    // stress carries and borrows, and about half are negative.
    Z number(unsigned max_dig) {
        unsigned n = below(max_dig + 1);
        unsigned kind = below(8);
        std::string hex;
        for (unsigned i = 0; i < n; ++i) {
            unsigned d = kind == 0 ? 0xffff : kind == 1 ? (i == n - 1 ? 1 : 0) : below(0x10000);
            char buf[8];
            // The text is written most significant digit first, and the padding to four characters
            // keeps digit boundaries in place. Without it, 0xffff followed by 0x0001 would read as
            // ffff1. Leading digits may come out as 0, so the number can be shorter than n digits.
            snprintf(buf, sizeof(buf), "%04x", d);
            hex += buf;
        }
        // With n == 0 no text was produced, and "0" gives parse a digit to read, so zero is among
        // the operands.
        if (hex.empty()) {
            hex = "0";
        }
        Z r = parse(hex, 16);
        if (below(2)) {
            r = neg(r);
        }
        return r;
    }
    // max_dig must be at least 1. With 0, number can return nothing but zero and the loop would
    // never end.
    Z nonzero(unsigned max_dig) {
        for (;;) {
            Z r = number(max_dig);
            if (!mpz_is_zero(r.p())) {
                return r;
            }
        }
    }
    // Both ends are included. A range of INT64_MAX still works, because its negation fits in a
    // long long.
    long long small(long long range) {
        return std::uniform_int_distribution<long long>(-range, range)(g_);
    }

  private:
    std::mt19937 g_;
};

// Each test runs on a fresh heap large enough for numbers of tens of thousands of digits.
class Mpz : public HeapFixture {
  protected:
    // This gives 4 MiB.
    size_t heap_bytes() const override { return 4 << 20; }
};

// C++ division truncates toward zero, so the quotient is lowered by one when there is a remainder
// and the signs differ. For -7 and 2, truncation gives -3 with remainder -1, and the result is -4.
// b must not be zero.
long long floor_div(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// ---------------------------------------------------------------------------

TEST_F(Mpz, SmallOperandsAgreeWithMachineArithmetic) {
    Rng rng(1);
    for (int i = 0; i < 20000; ++i) {
        // The largest range is 2^31 - 1, which keeps the product a * b below 2^62, so the 64-bit
        // reference value cannot overflow.
        long long range = i % 3 == 0 ? 100 : i % 3 == 1 ? (1ll << 30) : (1ll << 31) - 1;
        long long a = rng.small(range), b = rng.small(range);
        Z za(a), zb(b);
        EXPECT_EQ(str(add(za, zb)), std::to_string(a + b));
        EXPECT_EQ(str(sub(za, zb)), std::to_string(a - b));
        EXPECT_EQ(str(mul(za, zb)), std::to_string(a * b));
        EXPECT_EQ(str(band(za, zb)), std::to_string(a & b));
        EXPECT_EQ(str(bor(za, zb)), std::to_string(a | b));
        EXPECT_EQ(str(bxor(za, zb)), std::to_string(a ^ b));
        EXPECT_EQ(str(inv(za)), std::to_string(~a));
        // Right shifts go up to 39 and so can push out every bit of a 31-bit operand. Left shifts
        // stay below 20, and their reference value is a multiplication because shifting a negative
        // value left is not defined in older C++ standards.
        unsigned s = rng.below(40);
        EXPECT_EQ(str(shr(za, s)), std::to_string(a >> s));  // arithmetic: floor
        EXPECT_EQ(str(shl(za, s % 20)), std::to_string(a * (1ll << (s % 20))));
        EXPECT_EQ(mpz_cmp(za.p(), zb.p()), a < b ? -1 : a > b ? 1 : 0);
        if (b != 0) {
            Z q, r;
            divmod(za, zb, &q, &r);
            long long fq = floor_div(a, b);
            EXPECT_EQ(str(q), std::to_string(fq)) << a << " // " << b;
            EXPECT_EQ(str(r), std::to_string(a - fq * b)) << a << " % " << b;
        }
    }
}

TEST_F(Mpz, FloorDivisionSigns) {
    struct Case {
        long long a, b, q, r;
    };
    // The remainder takes the sign of the divisor: 7 by -2 gives -4, and 7 - 8 leaves -1. The row
    // -8 by 2 is exact, so nothing may be rounded down.
    const Case cases[] = {{-7, 2, -4, 1}, {7, -2, -4, -1}, {-7, -2, 3, -1}, {7, 2, 3, 1}, {-8, 2, -4, 0}, {0, -3, 0, 0}};
    for (const Case &c : cases) {
        Z q, r;
        divmod(Z(c.a), Z(c.b), &q, &r);
        EXPECT_EQ(str(q), std::to_string(c.q));
        EXPECT_EQ(str(r), std::to_string(c.r));
        // Zero must not carry a negative sign, a fault that the text comparison could miss.
        EXPECT_FALSE(mpz_is_neg(r.p()) && mpz_is_zero(r.p()));
    }
    // The same signs with operands far beyond a machine word.
    Z big = parse("123456789012345678901234567890123456789");
    Z d = parse("98765432109876543210");
    Z q, r;
    // Negating either operand gives the same quotient, one below the negated truncated one. The
    // remainders of the two calls differ in sign alone, because each follows its divisor.
    divmod(neg(big), d, &q, &r);
    EXPECT_EQ(str(q), "-1249999988609375001");
    EXPECT_EQ(str(r), "83468364218346836421");
    divmod(big, neg(d), &q, &r);
    EXPECT_EQ(str(q), "-1249999988609375001");
    EXPECT_EQ(str(r), "-83468364218346836421");
}

TEST_F(Mpz, ProductsAgreeWithSchoolbookOnDigits) {
    Rng rng(2);
    const unsigned sizes[] = {1, 3, 4, 20, 63, 64, 65, 129, 130, 131, 400, 1100};
    for (unsigned sa : sizes) {
        for (unsigned sb : sizes) {
            // The sizes are upper limits, as the random numbers may be shorter. Zero is excluded
            // so that the sign rule at the end of the loop holds without an exception.
            Z a = rng.nonzero(sa), b = rng.nonzero(sb);
            std::vector<uint16_t> da = digits(a), db = digits(b);
            std::vector<uint32_t> acc(da.size() + db.size() + 1, 0);
            for (size_t i = 0; i < da.size(); ++i) {
                uint32_t c = 0;
                for (size_t j = 0; j < db.size(); ++j) {
                    // The sum cannot overflow 32 bits: 0xffff * 0xffff + 0xffff + 0xffff is
                    // exactly 0xffffffff.
                    uint32_t t = (uint32_t)da[i] * db[j] + acc[i + j] + c;
                    acc[i + j] = t & 0xffff;
                    c = t >> 16;
                }
                // Earlier rows ended one position lower, so acc[i + db.size()] is still zero here
                // and the row's last carry fits there; the loop runs at most once.
                for (size_t k = i + db.size(); c != 0; ++k) {
                    uint32_t t = acc[k] + c;
                    acc[k] = t & 0xffff;
                    c = t >> 16;
                }
            }
            // The mpz keeps no leading zero digits, so they are removed here before the lengths
            // are compared.
            while (!acc.empty() && acc.back() == 0) {
                acc.pop_back();
            }
            Z p = mul(a, b);
            std::vector<uint16_t> dp = digits(p);
            ASSERT_EQ(dp.size(), acc.size()) << sa << "x" << sb;
            for (size_t i = 0; i < dp.size(); ++i) {
                ASSERT_EQ(dp[i], acc[i]) << "digit " << i << " of " << sa << "x" << sb;
            }
            EXPECT_EQ(mpz_is_neg(p.p()), mpz_is_neg(a.p()) != mpz_is_neg(b.p()));
        }
    }
}

TEST_F(Mpz, DivisionIdentities) {
    Rng rng(3);
    // Sizes on both sides of the Newton-reciprocal thresholds.
    const unsigned sizes[] = {1, 2, 5, 60, 119, 121, 130, 250, 700, 1500};
    for (unsigned sa : sizes) {
        for (unsigned sb : sizes) {
            for (int rep = 0; rep < 2; ++rep) {
                // The dividend may have up to twice sa digits plus two, and it may also be zero or
                // shorter than the divisor, in which case the quotient is 0 or -1.
                Z a = rng.number(sa * 2 + 2), b = rng.nonzero(sb);
                Z q, r;
                divmod(a, b, &q, &r);
                // a == q * b + r, with 0 <= |r| < |b| and r taking b's sign.
                ASSERT_TRUE(eq(add(mul(q, b), r), a)) << sa << "/" << sb;
                // The remainder can be negative, so the bound is checked on absolute values.
                Z ar, ab;
                mpz_abs_inpl(ar.p(), r.p());
                mpz_abs_inpl(ab.p(), b.p());
                ASSERT_LT(mpz_cmp(ar.p(), ab.p()), 0);
                // A zero remainder has no sign to compare, even when b is negative.
                if (!mpz_is_zero(r.p())) {
                    ASSERT_EQ(mpz_is_neg(r.p()), mpz_is_neg(b.p()));
                }
                // (a * b) // b == a and (a * b) % b == 0.
                Z p = mul(a, b), q2, r2;
                divmod(p, b, &q2, &r2);
                ASSERT_TRUE(eq(q2, a));
                ASSERT_TRUE(mpz_is_zero(r2.p()));
            }
        }
    }
}

TEST_F(Mpz, DivisionWithLargeQuotientAndDivisorNearDigitBoundaries) {
    // Divisors of the form B^k - 1 and B^k + 1 make every quotient-digit estimate extreme.
    for (unsigned k : {2u, 7u, 130u, 400u}) {
        // A digit has 16 bits, so this is B^k with B = 65536.
        Z bk = shl(Z(1), 16 * k);
        Z d1 = sub(bk, Z(1)), d2 = add(bk, Z(1));
        // The dividend consists of 3k + 5 digits of 0xffff, which makes the quotient about 2k + 5
        // digits long: for k = 2, an 11-digit number divided by a divisor near B^2.
        Z a = sub(shl(Z(1), 16 * (3 * k + 5)), Z(1));
        for (const Z *d : {&d1, &d2}) {
            Z q, r;
            divmod(a, *d, &q, &r);
            EXPECT_TRUE(eq(add(mul(q, *d), r), a)) << k;
            // Both operands are positive, so the remainder must lie in 0 to d - 1 and needs no
            // absolute value.
            EXPECT_LT(mpz_cmp(r.p(), d->p()), 0);
            EXPECT_FALSE(mpz_is_neg(r.p()));
        }
    }
}

TEST_F(Mpz, DivisionByWordSizedDivisorsAtTheirLimits) {
    // One- and two-digit divisors take their own loops; their extremes stress the estimates.
    Rng rng(13);
    // The list steps over the edge between one and two digits, 0xffff to 0x10000, and ends at the
    // largest two-digit value. The divisors must stay positive, because the checks below expect a
    // remainder that is not negative.
    const long long divisors[] = {1, 2, 3, 0x7fff, 0xffff, 0x10000, 0x10001, 0x7fffffffll, 0x80000000ll,
                                  0xfffffffell, 0xffffffffll};
    for (long long dv : divisors) {
        for (int rep = 0; rep < 20; ++rep) {
            // The first ten rounds use dividends of up to 4 digits and the rest up to 300, with
            // either sign.
            Z a = rng.number(rep < 10 ? 4 : 300), d(dv), q, r;
            if (rep % 2) {
                // Odd rounds replace the random dividend by rep + 2 digits of 0xffff, from 3
                // digits in round 1 to 21 in round 19.
                a = sub(shl(Z(1), 16 * (rep + 2)), Z(1));  // all ones: the largest remainders
            }
            divmod(a, d, &q, &r);
            ASSERT_TRUE(eq(add(mul(q, d), r), a)) << dv;
            ASSERT_FALSE(mpz_is_neg(r.p()) && !mpz_is_zero(r.p()));
            ASSERT_LT(mpz_cmp(r.p(), d.p()), 0) << dv;
        }
    }
}

TEST_F(Mpz, TextRoundTripsInEveryBase) {
    Rng rng(4);
    for (unsigned base = 2; base <= 36; ++base) {
        for (unsigned size : {0u, 1u, 2u, 10u, 39u, 41u, 90u, 300u}) {
            Z a = rng.number(size);
            std::string s = str(a, base);
            EXPECT_TRUE(eq(parse(s, base), a)) << "base " << base << ": " << s;
            // Upper-case letters read the same.
            for (char &c : s) {
                // toupper needs a value in the range of unsigned char, hence the inner cast.
                // Digits and the minus sign pass through unchanged.
                c = (char)toupper((unsigned char)c);
            }
            EXPECT_TRUE(eq(parse(s, base), a)) << "base " << base;
        }
    }
}

TEST_F(Mpz, HexTextMatchesTheDigits) {
    Rng rng(5);
    for (unsigned size : {1u, 40u, 41u, 200u, 3000u}) {
        Z a = rng.nonzero(size);
        std::vector<uint16_t> d = digits(a);
        std::string want = mpz_is_neg(a.p()) ? "-" : "";
        char buf[8];
        // The top digit is printed without padding because the text has no leading zeros, while
        // the others need four characters. The digits {0x0005, 0x12} give "120005". d.back()
        // exists because the number is not zero.
        snprintf(buf, sizeof(buf), "%x", d.back());
        want += buf;
        // The decrement sits in the condition, so the unsigned index starts at the second highest
        // digit, still reaches 0 and never goes below it in the body.
        for (size_t i = d.size() - 1; i-- > 0;) {
            snprintf(buf, sizeof(buf), "%04x", d[i]);
            want += buf;
        }
        // Comparing inside EXPECT_TRUE keeps thousands of characters out of a failure message.
        EXPECT_TRUE(str(a, 16) == want) << size;
    }
}

TEST_F(Mpz, LargeDecimalConversionMatchesPowersOfTen) {
    // 10^n prints as 1 and n zeros, and 10^n - 1 as n nines, whichever algorithm runs.
    for (unsigned n : {1u, 4u, 5u, 150u, 161u, 1000u, 4001u, 20000u}) {
        Z ten(10), e((long long)n), p;
        mpz_pow_inpl(p.p(), ten.p(), e.p());
        EXPECT_TRUE(str(p) == "1" + std::string(n, '0')) << n;
        // Subtracting 1 sends a borrow through the low digits, and a conversion that splits the
        // number must not drop or add a character between its pieces.
        EXPECT_TRUE(str(sub(p, Z(1))) == std::string(n, '9')) << n;
        EXPECT_TRUE(str(neg(p)) == "-1" + std::string(n, '0')) << n;
    }
    // A big random number: the decimal text reads back and differs from its neighbours.
    Rng rng(6);
    Z a = rng.nonzero(5000);
    std::string s = str(a);
    // The round trip alone could hide a conversion that maps close numbers to one text, so the
    // next line also checks a + 1.
    EXPECT_TRUE(eq(parse(s), a));
    EXPECT_NE(str(add(a, Z(1))), s);
}

TEST_F(Mpz, Grouping) {
    // Decimal digits are grouped by three, hexadecimal and binary ones by four, counted from the
    // right. Sign and prefix do not count, so -123456 gets no separator after the minus.
    EXPECT_EQ(str(Z(1234567), 10, ','), "1,234,567");
    EXPECT_EQ(str(Z(-123456), 10, '_'), "-123_456");
    EXPECT_EQ(str(Z(0xabcdef), 16, '_'), "ab_cdef");
    EXPECT_EQ(str(Z(255), 2, '_', "0b"), "0b1111_1111");
    EXPECT_EQ(str(Z(0), 10, ','), "0");
    Z big = parse("1000000000000000000000");
    EXPECT_EQ(str(big, 10, ','), "1,000,000,000,000,000,000,000");
}

TEST_F(Mpz, ShiftsAreMultiplicationByPowersOfTwo) {
    Rng rng(7);
    for (int i = 0; i < 300; ++i) {
        Z a = rng.number(i % 10 == 0 ? 300 : 12);
        // Even rounds shift by up to 699 bits, well beyond the 192 bits of a 12-digit operand, so
        // shifting everything out is covered too.
        size_t n = rng.below(i % 2 ? 40 : 700);
        Z two(2), en((long long)n), p;
        mpz_pow_inpl(p.p(), two.p(), en.p());
        EXPECT_TRUE(eq(shl(a, n), mul(a, p)));
        // a >> n == a // 2^n (floor, also for negative a)
        Z q, r;
        divmod(a, p, &q, &r);
        EXPECT_TRUE(eq(shr(a, n), q)) << str(a) << " >> " << n;
    }
    // When every bit is shifted out, floor leaves -1 for a negative number and 0 for a positive
    // one.
    EXPECT_EQ(str(shr(Z(-1), 100)), "-1");
    EXPECT_EQ(str(shr(Z(1), 100)), "0");
    EXPECT_EQ(str(shr(neg(shl(Z(1), 100)), 100)), "-1");
    // One lost bit is enough to round down: -(2^100) - 1 divided by 2^100 lies just below -1 and
    // gives -2, while the exact -(2^100) above gives -1.
    EXPECT_EQ(str(shr(sub(neg(shl(Z(1), 100)), Z(1)), 100)), "-2");
}

TEST_F(Mpz, BitwiseIdentitiesWithNegativeNumbers) {
    Rng rng(8);
    for (int i = 0; i < 500; ++i) {
        // The two lengths are drawn separately, so the shorter operand often has to be extended
        // with its sign: ones for a negative number, zeros otherwise.
        Z a = rng.number(i % 7 == 0 ? 100 : 6), b = rng.number(i % 5 == 0 ? 100 : 6);
        EXPECT_TRUE(eq(inv(a), sub(neg(a), Z(1))));                  // ~a == -a - 1
        EXPECT_TRUE(eq(band(a, b), inv(bor(inv(a), inv(b)))));       // De Morgan
        EXPECT_TRUE(eq(add(band(a, b), bor(a, b)), add(a, b)));      // (a & b) + (a | b) == a + b
        EXPECT_TRUE(eq(bxor(a, b), sub(bor(a, b), band(a, b))));     // a ^ b == (a | b) - (a & b)
        EXPECT_TRUE(eq(bxor(bxor(a, b), b), a));
        // In two's complement -1 is an endless run of ones, so it is the neutral operand of and.
        EXPECT_TRUE(eq(band(a, Z(-1)), a));
        EXPECT_TRUE(eq(bor(a, Z(0)), a));
    }
}

TEST_F(Mpz, Powers) {
    Rng rng(9);
    for (int i = 0; i < 60; ++i) {
        Z a = rng.number(4);
        unsigned e = rng.below(40);
        // Starting from 1 makes an exponent of 0 give 1, including for a zero base.
        Z want(1);
        for (unsigned j = 0; j < e; ++j) {
            want = mul(want, a);
        }
        Z ez((long long)e), got;
        mpz_pow_inpl(got.p(), a.p(), ez.p());
        EXPECT_TRUE(eq(got, want)) << str(a) << " ** " << e;
        // Modular power agrees with power then modulo.
        Z m = rng.nonzero(3), pm, r;
        // The modulus may be negative, and the result must then be the floor remainder with the
        // sign of m, as divmod gives it.
        mpz_pow3_inpl(pm.p(), a.p(), ez.p(), m.p());
        Z q;
        divmod(want, m, &q, &r);
        EXPECT_TRUE(eq(pm, r));
    }
    Z z, a(-2), e(3), zero(0);
    mpz_pow_inpl(z.p(), a.p(), e.p());
    EXPECT_EQ(str(z), "-8");
    mpz_pow_inpl(z.p(), a.p(), zero.p());
    EXPECT_EQ(str(z), "1");
    Z three(3), big_e(1000);
    mpz_pow_inpl(z.p(), three.p(), big_e.p());
    // The length follows from 1000 * log10(3), about 477.1, which means 478 decimal digits.
    EXPECT_EQ(str(z).substr(0, 12), "132207081948");
    EXPECT_EQ(str(z).size(), 478u);
}

TEST_F(Mpz, MachineWordBoundaries) {
    ko_int_t v;
    // Every value of a word converts: -2^31 .. 2^31 - 1; 2^31 and -2^31 - 1 do not.
    EXPECT_TRUE(mpz_as_int_checked(Z((1ll << 31) - 1).p(), &v));
    EXPECT_EQ(v, INT32_MAX);
    EXPECT_TRUE(mpz_as_int_checked(Z(-(1ll << 31) + 1).p(), &v));
    EXPECT_EQ(v, -INT32_MAX);
    EXPECT_FALSE(mpz_as_int_checked(Z(1ll << 31).p(), &v));
    // The range is not symmetric: -2^31 fits while 2^31 does not, so the limit for the magnitude
    // depends on the sign.
    EXPECT_TRUE(mpz_as_int_checked(Z(-(1ll << 31)).p(), &v));
    EXPECT_EQ(v, INT32_MIN);
    EXPECT_FALSE(mpz_as_int_checked(Z(-(1ll << 31) - 1).p(), &v));
    // The low 32 bits of this value are all zero. A check made after cutting the number down would
    // accept it as 0.
    EXPECT_FALSE(mpz_as_int_checked(Z(-(1ll << 32)).p(), &v));
    EXPECT_FALSE(mpz_as_int_checked(Z(1ll << 32).p(), &v));
    EXPECT_FALSE(mpz_as_int_checked(Z(1ll << 40).p(), &v));
    EXPECT_TRUE(mpz_as_int_checked(Z(1ll << 30).p(), &v));
    EXPECT_EQ(v, 1 << 30);
    // Truncation keeps the low 32 bits of the two's complement.
    EXPECT_EQ(mpz_as_int_truncated(Z((1ll << 32) + 5).p()), 5);
    // The low word of -(2^32 + 5) is 0xfffffffb, which reads as -5.
    EXPECT_EQ(mpz_as_int_truncated(Z(-((1ll << 32) + 5)).p()), -5);
    EXPECT_EQ(mpz_as_int_truncated(Z(0xffffffffll).p()), -1);
    ko_uint_t u;
    EXPECT_TRUE(mpz_as_uint_checked(Z(0xffffffffll).p(), &u));
    EXPECT_EQ(u, 0xffffffffu);
    EXPECT_FALSE(mpz_as_uint_checked(Z(-1).p(), &u));
    long long ll;
    EXPECT_TRUE(mpz_as_ll_checked(Z(INT64_MIN).p(), &ll));
    EXPECT_EQ(ll, INT64_MIN);
    // The value 2^63 has no long long form, so it is built by an mpz addition.
    EXPECT_FALSE(mpz_as_ll_checked(add(Z(INT64_MAX), Z(1)).p(), &ll));
    // The hash keeps the low 32 bits: the magnitude 2^33 + 7 leaves 7, and the sign makes it -7.
    EXPECT_EQ(mpz_hash(Z(-(1ll << 33) - 7).p()), -7);
    EXPECT_EQ(mpz_hash(Z(-(1ll << 31)).p()), INT32_MIN);  // wraps, no overflow
    // 3 * 2^31 is 0x180000000. Its low word is 0x80000000, which negates to itself in 32 bits.
    EXPECT_EQ(mpz_hash(Z(-(3ll << 31)).p()), INT32_MIN);
    // Bit lengths.
    EXPECT_EQ(mpz_bit_length(Z(0).p()), 0u);
    // The length is that of the magnitude: 2^30 needs 31 bits, and the sign adds none.
    EXPECT_EQ(mpz_bit_length(Z(-(1ll << 30)).p()), 31u);
    EXPECT_EQ(mpz_bit_length(Z(1ll << 40).p()), 41u);
    EXPECT_EQ(mpz_bit_length(Z(0xffff).p()), 16u);
    EXPECT_EQ(mpz_bit_length(Z(0x10000).p()), 17u);
}

TEST_F(Mpz, FloatConversionsRoundCorrectly) {
    Rng rng(10);
    for (int i = 0; i < 20000; ++i) {
        // The random shift of 0 to 62 varies the range from INT64_MAX down to 1. Without it nearly
        // all values would have close to 63 bits, and numbers that fit a float exactly would
        // hardly occur.
        long long a = rng.small(INT64_MAX >> rng.below(63));
        // A 64-bit integer converts to float with one rounding, as mpz_as_float must.
        EXPECT_EQ(mpz_as_float(Z(a).p()), (float)a) << a;
    }
    // Ties round to even: 2^25 + 1 and 2^25 + 3 are halfway cases.
    EXPECT_EQ(mpz_as_float(Z((1 << 25) + 2).p()), 33554432.0f);
    // Floats just above 2^25 are 4 apart, so 2^25 + 6 lies halfway between 33554436 and 33554440.
    // The latter has the even significand and is chosen; by the same rule 2^25 + 2 goes down to
    // 33554432.
    EXPECT_EQ(mpz_as_float(Z((1 << 25) + 6).p()), 33554440.0f);
    // 2^128 is beyond the largest finite float and becomes infinity, while 2^127 is still exact.
    EXPECT_TRUE(std::isinf(mpz_as_float(shl(Z(1), 128).p())));
    EXPECT_EQ(mpz_as_float(shl(Z(1), 127).p()), ldexpf(1, 127));
    // From floats: exact truncation toward zero.
    struct Case {
        float f;
        const char *text;
    };
    // The expected texts give the exact value of the nearest float, not the decimal literal, which
    // is why -1.5e20f ends in 6131601408. Both halves must print as "0", without a minus sign.
    const Case cases[] = {{3.99f, "3"}, {-3.99f, "-3"}, {0.5f, "0"}, {-0.5f, "0"}, {1e10f, "10000000000"},
                          {-1.5e20f, "-150000003006131601408"}, {3.4028235e38f, "340282346638528859811704183484516925440"}};
    for (const Case &c : cases) {
        Z z;
        mpz_set_from_float(z.p(), c.f);
        EXPECT_EQ(str(z), c.text);
    }
}

TEST_F(Mpz, BytesInTwosComplement) {
    uint8_t buf[8];
    // The two flags select big-endian order and signed encoding, followed by the length in bytes.
    // The result is false when the value does not fit.
    EXPECT_TRUE(mpz_as_bytes(Z(255).p(), true, false, 1, buf));
    EXPECT_EQ(buf[0], 0xff);
    EXPECT_FALSE(mpz_as_bytes(Z(256).p(), true, false, 1, buf));
    // One signed byte holds -128 to 127, so 128 is refused and -128 accepted.
    EXPECT_FALSE(mpz_as_bytes(Z(128).p(), true, true, 1, buf));
    EXPECT_TRUE(mpz_as_bytes(Z(-128).p(), true, true, 1, buf));
    EXPECT_EQ(buf[0], 0x80);
    EXPECT_FALSE(mpz_as_bytes(Z(-129).p(), true, true, 1, buf));
    // A negative number has no unsigned encoding, whatever the length.
    EXPECT_FALSE(mpz_as_bytes(Z(-1).p(), true, false, 2, buf));
    EXPECT_TRUE(mpz_as_bytes(Z(-1).p(), false, true, 2, buf));
    EXPECT_EQ(buf[0], 0xff);
    EXPECT_EQ(buf[1], 0xff);
    // The number needs five bytes, so the sixth, at the high end, must be filled with zero.
    EXPECT_TRUE(mpz_as_bytes(Z(0x0102030405ll).p(), false, false, 6, buf));
    const uint8_t le[] = {5, 4, 3, 2, 1, 0};
    EXPECT_EQ(memcmp(buf, le, 6), 0);
    EXPECT_TRUE(mpz_as_bytes(Z(-0x0102030405ll).p(), true, true, 6, buf));
    // The positive number is 00 01 02 03 04 05. Inverting it gives ff fe fd fc fb fa, and adding 1
    // makes the last byte fb.
    const uint8_t be[] = {0xff, 0xfe, 0xfd, 0xfc, 0xfb, 0xfb};
    EXPECT_EQ(memcmp(buf, be, 6), 0);
    // Round trips of unsigned magnitudes.
    Rng rng(11);
    for (int i = 0; i < 100; ++i) {
        // A length of 0 can occur. It stands for the value zero, which must convert back into zero
        // bytes.
        std::vector<uint8_t> bytes(rng.below(40));
        for (uint8_t &b : bytes) {
            b = (uint8_t)rng.below(256);
        }
        for (bool big : {false, true}) {
            Z z;
            mpz_set_from_bytes(z.p(), big, bytes.size(), bytes.data());
            std::vector<uint8_t> out(bytes.size());
            // Leading zero bytes are lost in the number and come back as padding, because the
            // output has the original length.
            EXPECT_TRUE(mpz_as_bytes(z.p(), big, false, out.size(), out.data()));
            EXPECT_EQ(out, bytes);
        }
    }
}

TEST_F(Mpz, ParsingStopsAtTheFirstNonDigitAndSkipsUnderscores) {
    Z z;
    // The count includes the underscores but not the x that ends the number, so 9 characters are
    // consumed.
    EXPECT_EQ(mpz_set_from_str(z.p(), "1_000_000x", 10, false, 10), 9u);
    EXPECT_EQ(str(z), "1000000");
    EXPECT_EQ(mpz_set_from_str(z.p(), "ff", 2, true, 16), 2u);
    EXPECT_EQ(str(z), "-255");
    // The 9 is not an octal digit, so reading stops after "12", which is 10 in decimal.
    EXPECT_EQ(mpz_set_from_str(z.p(), "129", 3, false, 8), 2u);
    EXPECT_EQ(str(z), "10");
    // Long texts (converted by halves) skip underscores and stop at the first non-digit too.
    std::string plain, grouped;
    for (int i = 0; i < 3000; ++i) {
        // The digits repeat the cycle 3074185296, so the text starts with 3 and has no leading
        // zero that printing would drop.
        char c = (char)('0' + (i * 7 + 3) % 10);
        plain += c;
        grouped += c;
        if (i % 3 == 2) {
            grouped += '_';
        }
    }
    Z zp;
    EXPECT_EQ(mpz_set_from_str(zp.p(), plain.data(), plain.size(), false, 10), plain.size());
    grouped += "x123";
    // The last of the 3000 digits is also followed by an underscore, which counts as consumed.
    // Only the four characters "x123" remain.
    EXPECT_EQ(mpz_set_from_str(z.p(), grouped.data(), grouped.size(), false, 10), grouped.size() - 4);
    EXPECT_TRUE(eq(z, zp));
    EXPECT_TRUE(str(zp) == plain.substr(plain.find_first_not_of('0')));
    // The negative flag must have no effect on zero.
    EXPECT_EQ(mpz_set_from_str(z.p(), "000", 3, true, 10), 3u);
    EXPECT_EQ(str(z), "0");
    EXPECT_FALSE(mpz_is_neg(z.p()));
}

TEST_F(Mpz, AliasedDestinations) {
    Rng rng(12);
    for (int i = 0; i < 100; ++i) {
        Z a = rng.number(i % 4 == 0 ? 200 : 8), b = rng.nonzero(i % 3 == 0 ? 150 : 8);
        // The reference comes from the helper, which uses a separate destination. x is then
        // assigned anew before most calls, so each one starts with a destination that is also an
        // operand. A routine that overwrote digits it still had to read would give a different
        // result.
        Z want = mul(a, b), x = a;
        mpz_mul_inpl(x.p(), x.p(), b.p());
        EXPECT_TRUE(eq(x, want));
        x = b;
        mpz_mul_inpl(x.p(), a.p(), x.p());
        EXPECT_TRUE(eq(x, want));
        x = a;
        // Here both operands and the destination are one object.
        mpz_mul_inpl(x.p(), x.p(), x.p());
        EXPECT_TRUE(eq(x, mul(a, a)));
        x = a;
        mpz_add_inpl(x.p(), x.p(), x.p());
        EXPECT_TRUE(eq(x, shl(a, 1)));
        x = a;
        mpz_sub_inpl(x.p(), x.p(), b.p());
        EXPECT_TRUE(eq(x, sub(a, b)));
        x = b;
        mpz_sub_inpl(x.p(), a.p(), x.p());
        EXPECT_TRUE(eq(x, sub(a, b)));
        Z q, r;
        divmod(a, b, &q, &r);
        x = a;
        // The quotient replaces the dividend and the remainder is not wanted. The second call does
        // the opposite: the remainder replaces the divisor while no quotient is kept.
        mpz_divmod_inpl(x.p(), nullptr, x.p(), b.p());
        EXPECT_TRUE(eq(x, q));
        x = b;
        mpz_divmod_inpl(nullptr, x.p(), a.p(), x.p());
        EXPECT_TRUE(eq(x, r));
        x = a;
        mpz_and_inpl(x.p(), x.p(), b.p());
        EXPECT_TRUE(eq(x, band(a, b)));
        x = a;
        // 37 bits are two whole digits and 5 bits, so digits have to be moved and also split.
        mpz_shl_inpl(x.p(), x.p(), 37);
        EXPECT_TRUE(eq(x, shl(a, 37)));
        // This continues from the shifted x. The low 37 bits are zero, so nothing is rounded and a
        // comes back, also when it is negative.
        mpz_shr_inpl(x.p(), x.p(), 37);
        EXPECT_TRUE(eq(x, a));
    }
}

TEST_F(Mpz, FixedBuffersAreOnlyRead) {
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t f;
    // f uses the caller's array for its digits and does not own it, so f serves as an operand here
    // and the results go to r. Its value is -(2^30), and the square is 2^60.
    mpz_init_fixed_from_int(&f, dig, MPZ_NUM_DIG_FOR_INT, -(1 << 30));
    Z r;
    mpz_mul_inpl(r.p(), &f, &f);
    EXPECT_EQ(str(r), "1152921504606846976");
    mpz_neg_inpl(r.p(), &f);
    EXPECT_EQ(str(r), "1073741824");
    mpz_deinit(&f);  // must not free the caller's buffer
    EXPECT_EQ(f.dig, dig);
}

}  // namespace
