// The DEFLATE decompressor of lib/inflate and its checksums, below the Python layer: stopping
// and resuming at every output size, exact and measured output sizes, malformed streams made
// by hand, and a bounded mutation fuzz whose out-of-bounds accesses the sanitizer build would
// report.
//
// The compressed fixtures were made by CPython's zlib from sample_text(2000) below (the same
// generator written in Python): zlib_dynamic with compressobj(9, DEFLATED, 15), raw_fixed with
// compressobj(6, DEFLATED, -15, 8, Z_FIXED), gzip_huffman_sync with compressobj(6, DEFLATED,
// 31, 8, Z_HUFFMAN_ONLY) and a Z_SYNC_FLUSH after the first 1000 bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "lib/inflate/checksum.h"
#include "lib/inflate/inflate.h"

namespace {

using bytes = std::vector<uint8_t>;

// zlib_dynamic: 511 bytes
static const char zlib_dynamic_hex[] =
    "78da75554772c3300cbcf3157c427a790e3556624f245b33512e7c7d402e2a951c2c5320ca025840fb79ce5f65db4a2ecb762ef9eefee1f1"
    "e9f9e5f5ed3da7bcd3e5bc7d5f96db354ff35e4824afb5bdde3ed88a14e9b5ab40f059d6b58b9bcefad34fce3549a0779a17b259ca3a9dc4"
    "0b4c712dd1708327d0b209ff4d16fe7ac2016e5c4cd8e10950f4bcdc48d5602342f351d5e3c1113093317cb5d4a0d3d505720408d5761f32"
    "6e912c790e2f1e3ab68913ef2533ede452664bb6263dd5e1529299f8341cb86b276925244c06b20152eda484b34ea0665a7668c2ca035327"
    "8c2b3695f0726aedade75cf504bb6a2ee0dd670409338d23282f4dbdfd901a5aced6296b5e60e92ee4e8410531a4dd122efb712035697003"
    "e1cdba6d7df0c80390f012b963bd884381746cd2761d65076ac028b684d5185e2d7d081c25f59e65d5dacf6d9b6c2899a74968c6c11c6f4d"
    "af1a83dcfd500182299256503bb2e17165599f9dd852358e68b2b183b1c49a9f31b0e990b4f70bca358c862f965b887e2d8675e70724b5d4"
    "805e18583d3f75d4fea8ace3185250dfc64372d171530ed3b8f4e86eac58544b032dfdc7c12f89c3cad51d5bfd7623e7aebb12424b0bc09e"
    "f636e82e6b9b0dcd50ea242321211c2e8916782c03ce9ee12fd96274bb28d66a20fbc84975d082f09e4aec7efcaa852d0051fae76339c7f5"
    "2846bfebaea76c"
    ;
// raw_fixed: 600 bytes
static const char raw_fixed_hex[] =
    "2bc94855c84e2c28485448cc29c848543030343236313533b7b054e05228014aa6161467e6e4e72924a59624028560dc2a10373f0daa0ba8"
    "10c8052b8108a427e6e68285416a724bc12c24a38122107529a939403d3989b949293053205a21d230db20321012e25aa816289584b03e2f"
    "05c28018836427441f8484380a4866e60395229c0db101644615dc440c83206e066a869805f21a440d5839ccc9a80e842805c9a3f8186413"
    "c2f350eb612680dd9604f53838c810aab990bc0cd509d50d540757030d4aa0369899087740e4402c58544244a08901a807e252784cc2ac43"
    "c40424cce0c10e5109d185ec30b8215077a1462ad0bd50af8178603f57c159107d55082320a623fb0822024d69501be0e912a11c84215e83"
    "443954379702dc5f90545a024b1c604b612e86888275428c0433d112355005340221a621621b110fc82e4771080a0735ed20e202355340bc"
    "83c86925f0ac8ce4283437c2f402dd8a48e15508ef43049092245c1e2a5685887e68b425213225349d72c19219d432a4748b505785484148"
    "f268210074264c0414a008265423669185886724618457116904ee59d418440d62b8ff102910a406280a8e2f886284e9e88185542022178b"
    "28c51d7206e102790de27a580aac424e9ff0ac86256491d218c40b70b311e9106804d8dd403f20390d1e9be82186aa8c0b2d5922570ec885"
    "0446910b2f63ab904b37a0e148b10bb3021eb4100723277b444647f235226fc07d080b275896805981e42e986d28e91896c1a12643cce342"
    "148c4865116a58a12576f4340937006409b49ce2821a8f5eaba1940210212e1c952522d5a0042b00"
    ;
// gzip_huffman_sync: 1109 bytes
static const char gzip_huffman_sync_hex[] =
    "1f8b080000000000040304c1c98d03310c45c1fb44f142f0be84f305b15b82494940d317473f55d98c8fd612f2d5c4e97cb9deee8fe7ebcd"
    "1fd90c5b47f7392896e20f5b47f739f8598ab9215f4d64b314c552c85713bb224436636ec4976cc6e97cb9deee8fe7eb4d7c91af26aa790a"
    "57942ab2598a5d1142be9ab075749f836c96229ba5f8682de18a52852b4a15c552144ba1512996625784389d2fd7dbfdf17cbdf9682df1d1"
    "5a626ec497b9d1670a4b215f4d64b3141a959fa52896625784389d2fd7dbfdf17cbda9e629e6c6476b896cc6ae08512c85ada3fb1cb8a254"
    "e18a52c5476b094b51cd53b8a254a1517145a9229b91cd52d83abacf419f298aa5c866c4178d8a2b4a157f144b512c4536239b91cd52c417"
    "57942afed81521342ab68eee73f0d15ac252ec8a1096e26729e6c6ae08f1d15a42a352cd53ec8a10d92c45b11496229ba590af268aa5d0a8"
    "ec8a10d53c45b114d98c6c966257847045a9c2d6d17d0eb2598af8125f342a96a2cf143f4bd1678a5d11e267297645886a9e42a362ebe83e"
    "07d53c4536636eb8a2543137e4ab896a9e42a3a251f9682dd1670a5b47f739f8c352144b115fb2598ab9115f7e96c215a50a4b3137fa4c51"
    "cd53f499229b713a5faeb7fbe3f97a3337b2590a4b115f2c45354fb12b426854342ab68eee73d0670a5b47f739e83385ada3fb1cb8a254e1"
    "8a528546a59aa790af266c1ddde7e0a3b5c4ae0891cdc8667cb496389d2fd7dbfdf17cbdc9669cce97eb3f000000ffff05c1c90dc3300c45"
    "c17baa7825645fcaf982e8c8082909307d71f599b93f9eaff7079bdbeaa333160e4b512cc5612962279b512c852b4a15d90c4b71580a5794"
    "2a0e4b91cd52c48e7aa5588a9fe614d98cd839f1d39cc2e6b6fae8a8575c51aaf8694e91cd382c857c36a15e7145a9c2e6b6fae8b8a25431"
    "166c6eab8f4eecd8dc561f9dd891cf26e4b389f3e57abb3f9eaff78713ea959fe614e7cbf5767f3c5fef0f87a52896622cb8a25491cd2896"
    "e27cb9deee8fe7ebfd612cc8671336b7d54747bd522c85a5f82a428c05f5ca3a52c8671387a52896c2521c96c215a58a6229e4b309f96ce2"
    "ab08e18a5245364b91cd527c15214ec4ce4f738ad8392cc561298aa5889d6229d42b36b7d54747bde28a52c5571142bd229f4d588a6c96c2"
    "5254f314b1b38e1463a1580af96c229ba5889df3e57abb3f9eaff787c3528c856229e4b38913ae2855b8a25491cdb0b9ad3e3a5f45886c96"
    "e27cb9deee8fe7ebfde1a739c53a52588ac352d8dc561f9db130166c6eab8f8e7c367142bdb28e14d53c45354f219f4d54f314d90cf58a2b"
    "4a15ea956a9ea29aa7889dd82996229b91cdb0b9ad3e3ae7cbf5767f3c5fef0ff2d9c4896c962276d42b63611d295c51aaa8e6294e8c85af"
    "22c45711e2b014b173be5c6ff7c7f3f5fef0d39cc2e6b6fae8c86713e7cbf5767f3c5fef0f63e1ab08a15ec9668c8513d53c85a5c866297e"
    "9a53ac2385cd6df5d1f9694e712276e4b3896a9ec215a50a4bf15584382c85cd6df5d1f9034854a4afd0070000"
    ;

bytes from_hex(const char *hex) {
    bytes out;
    for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2) {
        out.push_back((uint8_t)std::stoi(std::string(hex + i, 2), nullptr, 16));
    }
    return out;
}

bytes sample_text(size_t n) {
    static const char *const words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta",
                                        "eta",   "theta", "iota", "kappa", "lambda",  "mu",
                                        "\n",    "0123456789", "the", "of", "and"};
    uint32_t x = 12345;
    bytes out;
    while (out.size() < n) {
        x = (x * 1103515245u + 12345u) & 0x7fffffffu;
        const char *w = words[(x >> 16) % (sizeof(words) / sizeof(words[0]))];
        out.insert(out.end(), w, w + strlen(w));
        out.push_back(' ');
    }
    out.resize(n);
    return out;
}

enum wrapper_t { RAW, ZLIB, GZIP };

struct fixture_t {
    const char *name;
    const char *hex;
    wrapper_t wrapper;
};

const fixture_t fixtures[] = {
    {"zlib_dynamic", zlib_dynamic_hex, ZLIB},
    {"raw_fixed", raw_fixed_hex, RAW},
    {"gzip_huffman_sync", gzip_huffman_sync_hex, GZIP},
};

int start(inflate_t *d, const bytes &in, wrapper_t wrapper) {
    inflate_init(d, in.data(), in.size());
    return wrapper == ZLIB ? inflate_zlib_header(d) : wrapper == GZIP ? inflate_gzip_header(d) : 0;
}

// Decompresses with a destination that starts at `first` bytes and grows by `step` (copied
// to a new heap array each time, as the binding's buffer moves), never beyond `cap` bytes.
// The result code; the output in *out.
int inflate_growing(const bytes &in, wrapper_t wrapper, size_t first, size_t step, size_t cap, bytes *out) {
    inflate_t d;
    int status = start(&d, in, wrapper);
    if (status < 0) {
        return status;
    }
    size_t size = first;
    uint8_t *buf = new uint8_t[size];
    inflate_set_output(&d, buf, 0, size);
    while ((status = inflate_run(&d)) == INFLATE_OUTPUT_FULL && size + step <= cap) {
        size_t used = inflate_output_len(&d);
        uint8_t *bigger = new uint8_t[size + step];
        memcpy(bigger, buf, used);
        delete[] buf;
        buf = bigger;
        size += step;
        inflate_set_output(&d, buf, used, size);
    }
    out->assign(buf, buf + inflate_output_len(&d));
    delete[] buf;
    return status;
}

// A raw stream of stored blocks, one per piece, the last marked final.
bytes stored_stream(const std::vector<bytes> &pieces) {
    bytes s;
    for (size_t i = 0; i < pieces.size(); ++i) {
        s.push_back(i + 1 == pieces.size() ? 1 : 0);
        uint16_t len = (uint16_t)pieces[i].size();
        s.push_back(len & 0xff);
        s.push_back(len >> 8);
        s.push_back(~len & 0xff);
        s.push_back((uint16_t)~len >> 8);
        s.insert(s.end(), pieces[i].begin(), pieces[i].end());
    }
    return s;
}

void put_le32(bytes *s, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s->push_back((uint8_t)(v >> (8 * i)));
    }
}

// ---------------------------------------------------------------------------
// Checksums.

TEST(InflateChecksum, KnownValuesAndPieces) {
    const char *check = "123456789";
    EXPECT_EQ(inflate_crc32(INFLATE_CRC32_INIT, (const uint8_t *)check, 9), 0xcbf43926u);
    EXPECT_EQ(inflate_adler32(INFLATE_ADLER32_INIT, (const uint8_t *)"Wikipedia", 9), 0x11e60398u);
    EXPECT_EQ(inflate_crc32(INFLATE_CRC32_INIT, nullptr, 0), 0u);
    EXPECT_EQ(inflate_adler32(INFLATE_ADLER32_INIT, nullptr, 0), 1u);
    // Values of CPython's zlib.crc32 and zlib.adler32 for the sample text.
    bytes text = sample_text(2000);
    EXPECT_EQ(inflate_crc32(INFLATE_CRC32_INIT, text.data(), text.size()), 2946782280u);
    EXPECT_EQ(inflate_adler32(INFLATE_ADLER32_INIT, text.data(), text.size()), 3954091884u);
    for (size_t cut : {1u, 7u, 999u, 1999u}) {
        uint32_t c = inflate_crc32(inflate_crc32(0, text.data(), cut), text.data() + cut, text.size() - cut);
        uint32_t a = inflate_adler32(inflate_adler32(1, text.data(), cut), text.data() + cut, text.size() - cut);
        EXPECT_EQ(c, 2946782280u) << cut;
        EXPECT_EQ(a, 3954091884u) << cut;
    }
}

TEST(InflateChecksum, AdlerDeferredModuloMatchesTheDefinition) {
    // All 0xff bytes make the sums grow fastest: runs longer than the deferral limit must
    // still reduce in time.
    bytes ones(20000, 0xff);
    uint32_t a = 1, b = 0;
    for (uint8_t v : ones) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(inflate_adler32(1, ones.data(), ones.size()), (b << 16) | a);
}

// ---------------------------------------------------------------------------
// Good streams.

TEST(Inflate, FixturesAtEveryOutputStep) {
    bytes text = sample_text(2000);
    for (const fixture_t &f : fixtures) {
        bytes in = from_hex(f.hex);
        // One byte at a time stops and resumes inside literals, back-references and stored
        // data; other steps land elsewhere.
        for (size_t step : {1u, 3u, 256u, 4096u}) {
            bytes out;
            EXPECT_EQ(inflate_growing(in, f.wrapper, 1, step, 1 << 20, &out), INFLATE_DONE) << f.name << " " << step;
            EXPECT_EQ(out, text) << f.name << " " << step;
        }
    }
}

TEST(Inflate, ExactBufferAndMeasuring) {
    bytes text = sample_text(2000);
    for (const fixture_t &f : fixtures) {
        bytes in = from_hex(f.hex);
        bytes out;
        // A buffer of exactly the output's size needs no more room, though the block's end
        // code comes after the last byte.
        EXPECT_EQ(inflate_growing(in, f.wrapper, text.size(), 1, text.size(), &out), INFLATE_DONE) << f.name;
        EXPECT_EQ(out, text);
        inflate_t d;
        ASSERT_EQ(start(&d, in, f.wrapper), 0);
        uint8_t *window = new uint8_t[32768];
        inflate_set_window(&d, window, 32768);
        EXPECT_EQ(inflate_run(&d), INFLATE_DONE) << f.name;
        EXPECT_EQ(inflate_measured_len(&d), text.size()) << f.name;
        delete[] window;
    }
}

TEST(Inflate, MeasuringCopiesRoundTheWindow) {
    // Stored pieces of 40000 bytes, then a fixed-code block repeating what lies 32768 back:
    // the window wraps many times and the measured length counts every byte.
    bytes piece(40000);
    for (size_t i = 0; i < piece.size(); ++i) {
        piece[i] = (uint8_t)(i * 7);
    }
    bytes in = stored_stream({piece, piece});
    in[in.size() - 40005] = 0;  // the second piece is not final...
    // ...a final fixed block follows: end-of-block right away (code 0000000, 7 bits).
    in.push_back(0x03);
    in.push_back(0x00);
    inflate_t d;
    inflate_init(&d, in.data(), in.size());
    uint8_t *window = new uint8_t[32768];
    inflate_set_window(&d, window, 32768);
    EXPECT_EQ(inflate_run(&d), INFLATE_DONE);
    EXPECT_EQ(inflate_measured_len(&d), 80000u);
    delete[] window;
}

TEST(Inflate, StoredBlocksAndGzipHeaderFields) {
    bytes a = sample_text(70000 / 2);
    bytes b(0);  // an empty stored block in the middle
    bytes c = sample_text(65535);
    bytes raw = stored_stream({a, b, c});
    bytes text = a;
    text.insert(text.end(), c.begin(), c.end());
    bytes out;
    EXPECT_EQ(inflate_growing(raw, RAW, 16, 256, 1 << 20, &out), INFLATE_DONE);
    EXPECT_EQ(out, text);

    // A gzip member with every optional header field, the header CRC included.
    bytes gz = {0x1f, 0x8b, 8, 0x02 | 0x04 | 0x08 | 0x10, 1, 2, 3, 4, 0, 3};
    gz.push_back(3);
    gz.push_back(0);
    gz.insert(gz.end(), {'x', 'y', 'z'});
    for (const char *s : {"name.txt", "a comment"}) {
        gz.insert(gz.end(), s, s + strlen(s) + 1);
    }
    uint32_t hcrc = inflate_crc32(0, gz.data(), gz.size());
    gz.push_back(hcrc & 0xff);
    gz.push_back((hcrc >> 8) & 0xff);
    size_t header_len = gz.size();
    gz.insert(gz.end(), raw.begin(), raw.end());
    put_le32(&gz, inflate_crc32(0, text.data(), text.size()));
    put_le32(&gz, (uint32_t)text.size());
    EXPECT_EQ(inflate_growing(gz, GZIP, 16, 4096, 1 << 20, &out), INFLATE_DONE);
    EXPECT_EQ(out, text);

    // The header CRC, the trailer CRC and the length are each checked.
    for (size_t at : {header_len - 1, gz.size() - 8, gz.size() - 1}) {
        bytes bad = gz;
        bad[at] ^= 0x01;
        EXPECT_EQ(inflate_growing(bad, GZIP, 16, 4096, 1 << 20, &out), INFLATE_CHECKSUM_ERROR) << at;
    }
}

// ---------------------------------------------------------------------------
// Streams written symbol by symbol in the fixed code, with the output they stand for.

// Bases and extra-bit counts of the length and distance codes (RFC 1951, 3.2.5).
const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t dist_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct fixed_writer_t {
    bytes stream;
    bytes text;  // the output of the symbols written so far
    uint32_t acc = 0;
    unsigned n = 0;

    void bits(uint32_t v, unsigned count) {  // least significant bit first
        for (unsigned i = 0; i < count; ++i) {
            acc |= ((v >> i) & 1u) << n;
            if (++n == 8) {
                stream.push_back((uint8_t)acc);
                acc = 0;
                n = 0;
            }
        }
    }
    void code(uint32_t c, unsigned len) {  // Huffman codes go most significant bit first
        for (unsigned i = len; i-- > 0;) {
            bits((c >> i) & 1u, 1);
        }
    }
    void litlen(unsigned sym) {
        if (sym < 144) {
            code(0x30 + sym, 8);
        } else if (sym < 256) {
            code(0x190 + sym - 144, 9);
        } else if (sym < 280) {
            code(sym - 256, 7);
        } else {
            code(0xc0 + sym - 280, 8);
        }
    }
    void literal(uint8_t v) {
        litlen(v);
        text.push_back(v);
    }
    void match(uint32_t length, uint32_t dist) {
        unsigned l = 28;
        while (length_base[l] > length) {
            --l;
        }
        litlen(257 + l);
        bits(length - length_base[l], length_extra[l]);
        unsigned d = 29;
        while (dist_base[d] > dist) {
            --d;
        }
        code(d, 5);
        bits(dist - dist_base[d], dist_extra[d]);
        for (uint32_t i = 0; i < length; ++i) {
            text.push_back(text[text.size() - dist]);
        }
    }
    void end() {  // the end-of-block code, and the last byte filled
        litlen(256);
        if (n != 0) {
            bits(0, 8 - n);
        }
    }
};

// A final fixed block: literals enough to fill the window; back-references at the largest
// distance of every distance code, each with the smallest and the largest length of a length
// code in turn; short periods that overlap their own output; and last a 258-byte match at
// distance 32768, right before the end code and the end of the input.
fixed_writer_t far_matches_stream() {
    fixed_writer_t w;
    w.bits(1, 1);
    w.bits(1, 2);
    uint32_t x = 7;
    for (int i = 0; i < 33000; ++i) {
        x = x * 1103515245u + 12345u;
        w.literal((uint8_t)(x >> 23));
    }
    unsigned k = 0;
    for (int round = 0; round < 2; ++round) {
        for (unsigned d = 0; d < 30; ++d) {
            for (unsigned l = 0; l < 29; l += 3) {
                uint32_t length = (k++ & 1) ? length_base[l] + (1u << length_extra[l]) - 1 : length_base[l];
                w.match(length, dist_base[d] + (1u << dist_extra[d]) - 1);
            }
            w.literal((uint8_t)d);
        }
    }
    for (uint32_t dist = 1; dist <= 17; ++dist) {
        w.match(258, dist);
        w.match(3 + dist, dist);
    }
    w.match(258, 32768);
    w.end();
    return w;
}

TEST(Inflate, LongestSymbolsAndFarMatchesAtEveryBoundary) {
    fixed_writer_t w = far_matches_stream();
    bytes out;
    EXPECT_EQ(inflate_growing(w.stream, RAW, w.text.size(), 1, w.text.size(), &out), INFLATE_DONE);
    EXPECT_EQ(out, w.text);
    // Steps about the room the quickest decoding needs put the point where it hands over to
    // the careful one at many places inside and between back-references.
    for (size_t step : {255u, 263u, 266u, 267u, 1031u, 70000u}) {
        EXPECT_EQ(inflate_growing(w.stream, RAW, 1 + step % 7, step, 1 << 20, &out), INFLATE_DONE) << step;
        EXPECT_EQ(out, w.text) << step;
    }
    // The last symbols are near the end of the input: every cut there is truncated data.
    for (size_t cut = 1; cut <= 24; ++cut) {
        bytes in(w.stream.begin(), w.stream.end() - (ptrdiff_t)cut);
        EXPECT_EQ(inflate_growing(in, RAW, 1 << 17, 1, 1 << 17, &out), INFLATE_DATA_ERROR) << cut;
    }
}

TEST(Inflate, BadSymbolsAmongGoodOnes) {
    // Well inside a long block, where decoding runs at full speed, each of these ends it with
    // a data error.
    enum { REACH_TOO_FAR, DISTANCE_30, DISTANCE_31, LENGTH_286, LENGTH_287 };
    for (int fault : {REACH_TOO_FAR, DISTANCE_30, DISTANCE_31, LENGTH_286, LENGTH_287}) {
        fixed_writer_t w;
        w.bits(1, 1);
        w.bits(1, 2);
        for (int i = 0; i < 1000; ++i) {
            w.literal((uint8_t)(i * 31));
        }
        w.match(100, 1000);
        switch (fault) {
            case REACH_TOO_FAR:
                w.litlen(257);
                w.code(20, 5);
                w.bits(1101 - 1025, 9);  // distance 1101 after 1100 bytes of output
                break;
            case DISTANCE_30:
            case DISTANCE_31:
                w.litlen(257);
                w.code(fault == DISTANCE_30 ? 30 : 31, 5);
                break;
            default:
                w.litlen(fault == LENGTH_286 ? 286 : 287);
                break;
        }
        for (int i = 0; i < 1000; ++i) {
            w.literal((uint8_t)i);
        }
        w.end();
        bytes out;
        EXPECT_EQ(inflate_growing(w.stream, RAW, 4096, 4096, 1 << 16, &out), INFLATE_DATA_ERROR) << fault;
    }
}

// ---------------------------------------------------------------------------
// Bad streams.

// The hand-made streams give the same verdicts in CPython's zlib.
struct bad_case_t {
    const char *what;
    bytes data;
    wrapper_t wrapper;
    int expect;
};

TEST(Inflate, MalformedStreams) {
    const bad_case_t cases[] = {
        {"empty raw input", {}, RAW, INFLATE_DATA_ERROR},
        {"reserved block type", {0x07}, RAW, INFLATE_DATA_ERROR},
        {"stored length not matching its complement", {0x01, 0x05, 0x00, 0xfa, 0xfe, 'a'}, RAW, INFLATE_DATA_ERROR},
        {"stored block cut short", {0x01, 0x05, 0x00, 0xfa, 0xff, 'a', 'b'}, RAW, INFLATE_DATA_ERROR},
        // Fixed block: literal 'a' (00110000 + 0x61), then length 3 (0000001) distance 2
        // (00001): reaches before the start of the output.
        {"distance beyond the output", {0x4b, 0x04, 0x42, 0x00}, RAW, INFLATE_DATA_ERROR},
        // Fixed block whose first code is literal/length symbol 286 (11000110).
        {"literal/length symbol 286", {0x1b, 0x03}, RAW, INFLATE_DATA_ERROR},
        // Dynamic block, HLIT 257, HDIST 1, HCLEN 4: code-length code lengths 16, 17, 18, 0
        // all 1: an over-subscribed code.
        {"over-subscribed code-length code", {0x05, 0x00, 0x92, 0x04}, RAW, INFLATE_DATA_ERROR},
        {"zlib header of a method other than 8", {0x77, 0x9c, 0x03, 0x00}, ZLIB, INFLATE_DATA_ERROR},
        {"zlib header check", {0x78, 0x9d, 0x03, 0x00}, ZLIB, INFLATE_DATA_ERROR},
        {"zlib window above 32 KB", {0x88, 0x98, 0x03, 0x00}, ZLIB, INFLATE_DATA_ERROR},
        {"zlib preset dictionary", {0x78, 0xbb, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00}, ZLIB, INFLATE_DICTIONARY_ERROR},
        {"zlib header only", {0x78, 0x9c}, ZLIB, INFLATE_DATA_ERROR},
        {"zlib without its Adler-32", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00}, ZLIB, INFLATE_DATA_ERROR},
        {"zlib with a wrong Adler-32", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x02}, ZLIB, INFLATE_CHECKSUM_ERROR},
        {"gzip magic", {0x1f, 0x8c, 8, 0, 0, 0, 0, 0, 0, 3, 0x03, 0x00}, GZIP, INFLATE_DATA_ERROR},
        {"gzip reserved flag", {0x1f, 0x8b, 8, 0x20, 0, 0, 0, 0, 0, 3, 0x03, 0x00}, GZIP, INFLATE_DATA_ERROR},
        {"gzip name without its end", {0x1f, 0x8b, 8, 0x08, 0, 0, 0, 0, 0, 3, 'a', 'b'}, GZIP, INFLATE_DATA_ERROR},
        {"gzip extra field beyond the input", {0x1f, 0x8b, 8, 0x04, 0, 0, 0, 0, 0, 3, 0x10, 0x00, 1}, GZIP,
         INFLATE_DATA_ERROR},
        {"gzip trailer cut short", {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0}, GZIP,
         INFLATE_DATA_ERROR},
    };
    for (const bad_case_t &c : cases) {
        bytes out;
        EXPECT_EQ(inflate_growing(c.data, c.wrapper, 16, 256, 1 << 16, &out), c.expect) << c.what;
    }
    // The empty zlib stream CPython makes, and a run: 'a', then length 3 at distance 1.
    bytes out;
    EXPECT_EQ(inflate_growing({0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, ZLIB, 16, 256, 256, &out),
              INFLATE_DONE);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(inflate_growing({0x4b, 0x04, 0x02, 0x00}, RAW, 1, 1, 256, &out), INFLATE_DONE);
    EXPECT_EQ(out, (bytes{'a', 'a', 'a', 'a'}));
}

TEST(Inflate, EveryTruncationFails) {
    for (const fixture_t &f : fixtures) {
        bytes in = from_hex(f.hex);
        for (size_t len = 0; len < in.size(); ++len) {
            bytes cut(in.begin(), in.begin() + (ptrdiff_t)len);
            bytes out;
            int status = inflate_growing(cut, f.wrapper, 64, 4096, 1 << 16, &out);
            EXPECT_TRUE(status == INFLATE_DATA_ERROR) << f.name << " cut at " << len << ": " << status;
        }
    }
}

// Random changes to the fixtures (bit flips, a byte inserted or removed, a cut) must end in
// a result code, with every access inside the buffers (watched by the sanitizer build) and
// no more output than the cap allows. Bounded by a count and by time.
TEST(Inflate, MutationFuzz) {
    uint32_t x = 0x9e3779b9u;
    auto next = [&x](uint32_t n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x % n;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int runs = 0;
    for (int round = 0; round < 1500 && std::chrono::steady_clock::now() < deadline; ++round) {
        for (const fixture_t &f : fixtures) {
            bytes in = from_hex(f.hex);
            switch (next(4)) {
                case 0:
                case 1:
                    for (uint32_t k = 1 + next(4); k > 0; --k) {
                        in[next((uint32_t)in.size())] ^= (uint8_t)(1u << next(8));
                    }
                    break;
                case 2:
                    in.insert(in.begin() + next((uint32_t)in.size()), (uint8_t)next(256));
                    break;
                default:
                    in.erase(in.begin() + next((uint32_t)in.size()));
                    break;
            }
            bytes out;
            int status = inflate_growing(in, f.wrapper, 1 + next(64), 1 + next(512), 1 << 16, &out);
            EXPECT_TRUE(status == INFLATE_DONE || status == INFLATE_OUTPUT_FULL || status == INFLATE_DATA_ERROR ||
                        status == INFLATE_CHECKSUM_ERROR || status == INFLATE_DICTIONARY_ERROR)
                << status;
            EXPECT_LE(out.size(), (size_t)1 << 16);
            inflate_t d;
            if (start(&d, in, f.wrapper) == 0) {
                uint8_t *window = new uint8_t[32768];
                inflate_set_window(&d, window, 32768);
                int measured = inflate_run(&d);
                EXPECT_NE(measured, INFLATE_OUTPUT_FULL);
                delete[] window;
            }
            ++runs;
        }
    }
    EXPECT_GT(runs, 100);
}

}  // namespace
