// AES (see aes_cipher.h).
//
// The state is the 16-byte block itself, column by column: byte 4c + r is row r of column c,
// as FIPS 197 lays out its input. The S-box and its inverse are computed at compile time from
// their definition (the inverse in GF(2^8) followed by the affine map), so they sit in
// read-only memory and cannot carry a typing error; the column mixing multiplies with xtime
// rather than tables, which keeps the cipher small.
#include "shared-module/aesio/aes_cipher.h"

#include <cstring>

namespace {

// Multiplies by x in GF(2^8): when the shift pushes out the top bit, xor with 0x1b reduces the
// result back to eight bits. So 0x57 gives 0xae, and 0xae gives 0x47.
constexpr uint8_t xtime(uint8_t x) {
    return (uint8_t)((x << 1) ^ ((x & 0x80) ? 0x1b : 0x00));
}

// Product in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t p = 0;
    // Shift-and-add with xor as the addition: a doubles for each bit of b, so b = 9 yields a ^ 8a.
    // The loop stops after b's highest set bit.
    while (b != 0) {
        if (b & 1) {
            p ^= a;
        }
        a = xtime(a);
        b >>= 1;
    }
    return p;
}

constexpr uint8_t rotl8(uint8_t x, unsigned n) {
    return (uint8_t)((x << n) | (x >> (8 - n)));
}

struct sboxes_t {
    uint8_t forward[256];
    uint8_t inverse[256];
};

constexpr sboxes_t make_sboxes() {
    sboxes_t t{};
    for (unsigned x = 0; x < 256; ++x) {
        // x^254 is the multiplicative inverse (0 stays 0).
        uint8_t inv = 1;
        uint8_t base = (uint8_t)x;
        // Square-and-multiply: base runs through x, x^2, x^4 and so on, and the set bits of 254
        // select which powers go into inv.
        for (unsigned e = 254; e != 0; e >>= 1) {
            if (e & 1) {
                inv = gf_mul(inv, base);
            }
            base = gf_mul(base, base);
        }
        if (x == 0) {
            inv = 0;
        }
        // For x = 1 the inverse is 1, the rotations xor to 0x1f, and 0x1f ^ 0x63 gives 0x7c.
        uint8_t s = (uint8_t)(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
        t.forward[x] = s;
        // The forward map is a permutation, so this fills each inverse slot exactly once.
        t.inverse[s] = (uint8_t)x;
    }
    return t;
}

constexpr sboxes_t sbox = make_sboxes();
static_assert(sbox.forward[0x00] == 0x63 && sbox.forward[0x53] == 0xed && sbox.inverse[0x63] == 0x00,
              "S-box values of FIPS 197");

// Xor undoes itself, so encryption and decryption share this step.
void add_round_key(uint8_t *s, const uint8_t *k) {
    for (int i = 0; i < 16; ++i) {
        s[i] ^= k[i];
    }
}

void sub_bytes(uint8_t *s, const uint8_t *box) {
    for (int i = 0; i < 16; ++i) {
        s[i] = box[s[i]];
    }
}

// Row r moves r columns to the left (right for the inverse).
void shift_rows(uint8_t *s, bool inverse) {
    // A separate copy is needed because writing in place would overwrite bytes that later columns
    // still read.
    uint8_t t[16];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            // Adding 4 keeps the left operand of % from going negative: c = 0, r = 3 reads column
            // 1 for the inverse.
            int from = inverse ? (c - r + 4) % 4 : (c + r) % 4;
            t[4 * c + r] = s[4 * from + r];
        }
    }
    memcpy(s, t, 16);
}

void mix_columns(uint8_t *s) {
    for (int c = 0; c < 4; ++c) {
        uint8_t *col = s + 4 * c;
        // The old values are saved first, since each output byte depends on inputs that earlier
        // assignments replace; the last one still needs a0.
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        uint8_t all = (uint8_t)(a0 ^ a1 ^ a2 ^ a3);
        // 2a0 ^ 3a1 ^ a2 ^ a3 = a0 ^ all ^ 2(a0 ^ a1), and so on round the column.
        col[0] = (uint8_t)(a0 ^ all ^ xtime((uint8_t)(a0 ^ a1)));
        col[1] = (uint8_t)(a1 ^ all ^ xtime((uint8_t)(a1 ^ a2)));
        col[2] = (uint8_t)(a2 ^ all ^ xtime((uint8_t)(a2 ^ a3)));
        col[3] = (uint8_t)(a3 ^ all ^ xtime((uint8_t)(a3 ^ a0)));
    }
}

// Undoes mix_columns by multiplying each column with the inverse matrix, whose coefficients 14,
// 11, 13, 9 move one place right per row.
void inv_mix_columns(uint8_t *s) {
    for (int c = 0; c < 4; ++c) {
        uint8_t *col = s + 4 * c;
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = (uint8_t)(gf_mul(a0, 14) ^ gf_mul(a1, 11) ^ gf_mul(a2, 13) ^ gf_mul(a3, 9));
        col[1] = (uint8_t)(gf_mul(a0, 9) ^ gf_mul(a1, 14) ^ gf_mul(a2, 11) ^ gf_mul(a3, 13));
        col[2] = (uint8_t)(gf_mul(a0, 13) ^ gf_mul(a1, 9) ^ gf_mul(a2, 14) ^ gf_mul(a3, 11));
        col[3] = (uint8_t)(gf_mul(a0, 11) ^ gf_mul(a1, 13) ^ gf_mul(a2, 9) ^ gf_mul(a3, 14));
    }
}

void xor_block(uint8_t *dst, const uint8_t *src) {
    for (int i = 0; i < AES_BLOCK_LEN; ++i) {
        dst[i] ^= src[i];
    }
}

}  // namespace

bool aes_init(aes_ctx_t *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv) {
    if (key_len != 16 && key_len != 24 && key_len != 32) {
        return false;
    }
    // Clears what an earlier key left behind and provides the zero chaining block for a null iv.
    // Neither key nor iv may point into ctx, as both are read after this.
    memset(ctx, 0, sizeof(*ctx));
    unsigned nk = (unsigned)key_len / 4;  // key words
    ctx->rounds = (uint8_t)(nk + 6);
    // One round key more than there are rounds: a 16-byte key gives 44 words, a 32-byte key 60
    // words, which fills round_key exactly.
    unsigned words = 4 * (ctx->rounds + 1u);
    uint8_t *w = ctx->round_key;
    memcpy(w, key, key_len);
    uint8_t rcon = 1;
    for (unsigned i = nk; i < words; ++i) {
        uint8_t t[4];
        memcpy(t, w + 4 * (i - 1), 4);
        if (i % nk == 0) {
            // RotWord, SubWord, then the round constant.
            uint8_t first = t[0];
            t[0] = (uint8_t)(sbox.forward[t[1]] ^ rcon);
            t[1] = sbox.forward[t[2]];
            t[2] = sbox.forward[t[3]];
            t[3] = sbox.forward[first];
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            // Only 32-byte keys get this extra substitution, halfway between two round-constant
            // words, at i = 12, 20 and so on.
            for (int j = 0; j < 4; ++j) {
                t[j] = sbox.forward[t[j]];
            }
        }
        for (int j = 0; j < 4; ++j) {
            w[4 * i + j] = (uint8_t)(w[4 * (i - nk) + j] ^ t[j]);
        }
    }
    if (iv != nullptr) {
        memcpy(ctx->iv, iv, AES_BLOCK_LEN);
    }
    return true;
}

void aes_encrypt_block(const aes_ctx_t *ctx, uint8_t block[AES_BLOCK_LEN]) {
    const uint8_t *k = ctx->round_key;
    add_round_key(block, k);
    // The last round stands outside the loop because it has no column mixing.
    for (unsigned round = 1; round < ctx->rounds; ++round) {
        sub_bytes(block, sbox.forward);
        shift_rows(block, false);
        mix_columns(block);
        add_round_key(block, k + 16 * round);
    }
    sub_bytes(block, sbox.forward);
    shift_rows(block, false);
    add_round_key(block, k + 16 * ctx->rounds);
}

void aes_decrypt_block(const aes_ctx_t *ctx, uint8_t block[AES_BLOCK_LEN]) {
    const uint8_t *k = ctx->round_key;
    add_round_key(block, k + 16 * ctx->rounds);
    // Stopping at 1 leaves round key 0 for the final step and keeps the unsigned counter from
    // wrapping.
    for (unsigned round = ctx->rounds - 1u; round >= 1; --round) {
        shift_rows(block, true);
        sub_bytes(block, sbox.inverse);
        // The key must come off before the columns are unmixed, because the round keys are stored
        // as encryption uses them.
        add_round_key(block, k + 16 * round);
        inv_mix_columns(block);
    }
    shift_rows(block, true);
    sub_bytes(block, sbox.inverse);
    add_round_key(block, k);
}

void aes_cbc_encrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len) {
    // Only whole blocks are processed: with len = 20 the last 4 bytes stay unchanged.
    for (size_t off = 0; off + AES_BLOCK_LEN <= len; off += AES_BLOCK_LEN) {
        uint8_t *block = buf + off;
        xor_block(block, ctx->iv);
        aes_encrypt_block(ctx, block);
        memcpy(ctx->iv, block, AES_BLOCK_LEN);
    }
}

void aes_cbc_decrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len) {
    for (size_t off = 0; off + AES_BLOCK_LEN <= len; off += AES_BLOCK_LEN) {
        uint8_t *block = buf + off;
        uint8_t cipher[AES_BLOCK_LEN];
        // Decryption overwrites the block, but its ciphertext is the chaining value for the next
        // one.
        memcpy(cipher, block, AES_BLOCK_LEN);
        aes_decrypt_block(ctx, block);
        xor_block(block, ctx->iv);
        memcpy(ctx->iv, cipher, AES_BLOCK_LEN);
    }
}

void aes_ctr_xcrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len) {
    for (size_t off = 0; off < len; off += AES_BLOCK_LEN) {
        uint8_t stream[AES_BLOCK_LEN];
        // The counter is encrypted in a copy, so ctx->iv stays a plain number that can be
        // incremented.
        memcpy(stream, ctx->iv, AES_BLOCK_LEN);
        aes_encrypt_block(ctx, stream);
        // The carry moves toward byte 0 only while bytes wrap to zero: an ending of 00 ff becomes
        // 01 00, and all ff becomes all zeros.
        for (int i = AES_BLOCK_LEN - 1; i >= 0; --i) {
            if (++ctx->iv[i] != 0) {
                break;
            }
        }
        size_t n = len - off < AES_BLOCK_LEN ? len - off : AES_BLOCK_LEN;
        for (size_t i = 0; i < n; ++i) {
            buf[off + i] ^= stream[i];
        }
    }
}
