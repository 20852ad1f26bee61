// The bytecode format helpers: variable-length integers, jump operands, preludes, the
// line-number table, the opcode table and the generated dispatch table.
#include <gtest/gtest.h>

#include <vector>

#include "py/bc.h"

namespace {

// Encodes v and returns exactly the bytes written, so a test can compare whole encodings. The size
// check runs on each call, which ties ko_bc_uint_size to the encoder: for 300 both must give 2.
std::vector<uint8_t> enc_uint(size_t v) {
    uint8_t buf[KO_BC_VARINT_MAX];
    uint8_t *end = ko_bc_encode_uint(buf, v);
    EXPECT_EQ((size_t)(end - buf), ko_bc_uint_size(v));
    return std::vector<uint8_t>(buf, end);
}

// Signed counterpart of enc_uint, with the same check that the predicted size equals the bytes
// produced.
std::vector<uint8_t> enc_sint(intptr_t v) {
    uint8_t buf[KO_BC_VARINT_MAX];
    uint8_t *end = ko_bc_encode_sint(buf, v);
    EXPECT_EQ((size_t)(end - buf), ko_bc_sint_size(v));
    return std::vector<uint8_t>(buf, end);
}

// Values are split into 7-bit groups, most significant first, and the top bit marks that another
// byte follows. So 300 = 2 * 128 + 44 becomes 0x82 0x2c, and 0xffffffff needs five bytes, the
// first carrying just the top 4 bits.
TEST(BytecodeVarint, UnsignedEncodings) {
    struct Case {
        size_t v;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, {0x00}},       {1, {0x01}},          {127, {0x7f}},
        {128, {0x81, 0x00}}, {300, {0x82, 0x2c}}, {0xffffffffu, {0x8f, 0xff, 0xff, 0xff, 0x7f}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(enc_uint(c.v), c.bytes) << c.v;
        // The decoder moves p, so besides the value the test checks that p stops exactly at the
        // end of the encoding.
        const uint8_t *p = c.bytes.data();
        EXPECT_EQ(ko_bc_decode_uint(&p), c.v);
        EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
        p = c.bytes.data();
        size_t v = 0;
        EXPECT_TRUE(ko_bc_decode_uint_checked(&p, c.bytes.data() + c.bytes.size(), &v));
        EXPECT_EQ(v, c.v);
    }
}

// Bit 0x40 of the first byte is the sign. This is why 64 takes two bytes: 0x40 alone reads as -64,
// so a leading 0x80 supplies a clear sign bit. For -65, 0xff starts the value at -1, and -1 * 128
// + 0x3f = -65. 8192 grows to three bytes for the same reason as 64.
TEST(BytecodeVarint, SignedEncodings) {
    struct Case {
        intptr_t v;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, {0x00}},          {47, {0x2f}},          {48, {0x30}},         {63, {0x3f}},
        {64, {0x80, 0x40}},   {-1, {0x7f}},          {-17, {0x6f}},        {-64, {0x40}},
        {-65, {0xff, 0x3f}},  {8191, {0xbf, 0x7f}},  {8192, {0x80, 0xc0, 0x00}},
        {-(1 << 30), {0xfc, 0x80, 0x80, 0x80, 0x00}}, {(1 << 30) - 1, {0x83, 0xff, 0xff, 0xff, 0x7f}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(enc_sint(c.v), c.bytes) << c.v;
        const uint8_t *p = c.bytes.data();
        EXPECT_EQ(ko_bc_decode_sint(&p), c.v);
        EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
        // The unchecked decoder has moved p to the end, so it is rewound before the checked one
        // reads the same bytes.
        p = c.bytes.data();
        intptr_t v = 0;
        EXPECT_TRUE(ko_bc_decode_sint_checked(&p, c.bytes.data() + c.bytes.size(), &v));
        EXPECT_EQ(v, c.v);
    }
}

TEST(BytecodeVarint, CheckedDecodersRejectTruncatedAndOverlong) {
    // Both bytes have the continuation bit set, so the number is still open when the range ends.
    const uint8_t truncated[] = {0x81, 0x82};
    const uint8_t *p = truncated;
    size_t u;
    intptr_t s;
    EXPECT_FALSE(ko_bc_decode_uint_checked(&p, truncated + 2, &u));
    // p is set back before each call, so no case depends on where the one before left it.
    p = truncated;
    EXPECT_FALSE(ko_bc_decode_sint_checked(&p, truncated + 2, &s));
    p = truncated;
    EXPECT_FALSE(ko_bc_decode_uint_checked(&p, truncated, &u));  // empty
    // Five 7-bit groups already hold 35 bits, enough for a 32-bit value. Here a sixth byte puts
    // the first group 35 bits up, far out of range.
    const uint8_t overlong[] = {0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    p = overlong;
    EXPECT_FALSE(ko_bc_decode_uint_checked(&p, overlong + sizeof(overlong), &u));
    // The first group is 0x1f, five bits above the 28 of the other four groups. The largest
    // accepted value starts with 0x8f, which has four.
    const uint8_t too_wide[] = {0x9f, 0xff, 0xff, 0xff, 0x7f};  // 33 bits
    p = too_wide;
    EXPECT_FALSE(ko_bc_decode_uint_checked(&p, too_wide + sizeof(too_wide), &u));
    EXPECT_EQ(p, too_wide);  // nothing consumed on failure
}

// A clear top bit in the first byte means a one-byte label. Otherwise the low 7 bits come first
// and the second byte holds the 8 bits above them, the reverse of the varint order: 0x80 0x01 is 1
// << 7 = 128. Signed labels are biased, by 0x40 in the short form and 0x4000 in the long one, so
// 0x40 and 0x80 0x80 both mean 0.
TEST(BytecodeJumps, LabelForms) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool is_signed;
        intptr_t offset;
    } cases[] = {
        {{0x40}, true, 0},          {{0x00}, true, -64},         {{0x7f}, true, 63},
        {{0x80, 0x80}, true, 0},    {{0x80, 0x00}, true, -0x4000}, {{0xff, 0xff}, true, 0x3fff},
        {{0x00}, false, 0},         {{0x7f}, false, 127},        {{0x80, 0x01}, false, 128},
        {{0xff, 0xff}, false, 0x7fff},
    };
    for (const Case &c : cases) {
        const uint8_t *p = c.bytes.data();
        intptr_t off = c.is_signed ? ko_bc_decode_slabel(&p) : (intptr_t)ko_bc_decode_ulabel(&p);
        EXPECT_EQ(off, c.offset);
        EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
        // The encoder under test writes the two-byte form, so one-byte cases are checked by
        // decoding alone.
        if (c.bytes.size() == 2) {
            uint8_t buf[2];
            // The encoder takes the raw 15-bit value, so a signed offset gets its bias first:
            // -0x4000 becomes 0 and is written as 0x80 0x00.
            ko_bc_encode_label_long(buf, (size_t)(c.offset + (c.is_signed ? KO_BC_JUMP_LONG_BIAS : 0)));
            EXPECT_EQ(std::vector<uint8_t>(buf, buf + 2), c.bytes);
        }
    }
}

TEST(BytecodePrelude, SignatureExamples) {
    // def f(a): return a + 1 -> n_state 3, one positional argument.
    ko_bc_signature_t sig = {3, 0, 0, 1, 0, 0};
    uint8_t buf[KO_BC_SIG_MAX_BYTES];
    // The state size is stored less one. A size of 3 is thus stored as 2 and gives 0x10 in the
    // byte, and the single argument adds 0x01. A size of 1 with nothing else is a zero byte.
    ASSERT_EQ(ko_bc_encode_signature(buf, &sig), 1u);
    EXPECT_EQ(buf[0], 0x11);
    // A module with nothing: n_state 1.
    sig = {1, 0, 0, 0, 0, 0};
    ASSERT_EQ(ko_bc_encode_signature(buf, &sig), 1u);
    EXPECT_EQ(buf[0], 0x00);
}

// One field is varied at a time while the others stay at their minimum, so a failure points at the
// field whose bits are misplaced.
TEST(BytecodePrelude, SignatureRoundTrip) {
    const size_t values[] = {0, 1, 2, 3, 4, 5, 15, 16, 17, 100, 255, 256, 1000, 65534};
    uint8_t buf[KO_BC_SIG_MAX_BYTES];
    for (size_t v : values) {
        for (int field = 0; field < 6; ++field) {
            ko_bc_signature_t sig = {1, 0, 0, 0, 0, 0};
            // Pointers let the loop pick the field by index. n_state gets v + 1 because it is
            // stored less one and cannot be 0. scope_flags is cut to five bits, so 100 becomes 4.
            size_t *fields[] = {&sig.n_state, &sig.n_exc_stack, &sig.scope_flags,
                                &sig.n_pos_args, &sig.n_kwonly_args, &sig.n_def_pos_args};
            *fields[field] = field == 0 ? v + 1 : field == 2 ? (v & 0x1f) : v;
            size_t n = ko_bc_encode_signature(buf, &sig);
            ASSERT_LE(n, (size_t)KO_BC_SIG_MAX_BYTES);
            ko_bc_signature_t out;
            const uint8_t *end = ko_bc_decode_signature(buf, &out);
            EXPECT_EQ((size_t)(end - buf), n);
            EXPECT_EQ(out.n_state, sig.n_state);
            EXPECT_EQ(out.n_exc_stack, sig.n_exc_stack);
            EXPECT_EQ(out.scope_flags, sig.scope_flags);
            EXPECT_EQ(out.n_pos_args, sig.n_pos_args);
            EXPECT_EQ(out.n_kwonly_args, sig.n_kwonly_args);
            EXPECT_EQ(out.n_def_pos_args, sig.n_def_pos_args);
            size_t ns, ne;
            // This decoder returns just the two stack sizes, yet it must still step over the whole
            // signature and stop at the same end.
            EXPECT_EQ(ko_bc_decode_state_size(buf, &ns, &ne), end);
            EXPECT_EQ(ns, sig.n_state);
            EXPECT_EQ(ne, sig.n_exc_stack);
            const uint8_t *p = buf;
            ko_bc_signature_t chk;
            EXPECT_TRUE(ko_bc_decode_signature_checked(&p, buf + n, &chk));
            EXPECT_EQ(p, end);
            p = buf;
            // With the last byte cut off the checked decoder must fail. For a one-byte signature
            // this is the empty range.
            EXPECT_FALSE(ko_bc_decode_signature_checked(&p, buf + n - 1, &chk));
        }
    }
}

TEST(BytecodePrelude, SizeRoundTrip) {
    // The pairs 63/64 and 4095/4096 lie on either side of 6 and 12 bits, where the info size needs
    // more room.
    const size_t infos[] = {0, 1, 63, 64, 100, 4095, 4096, 100000};
    const size_t cells[] = {0, 1, 2, 3, 7, 8, 255};
    uint8_t buf[KO_BC_SIZE_MAX_BYTES];
    for (size_t i : infos) {
        for (size_t c : cells) {
            size_t n = ko_bc_encode_size(buf, i, c);
            ASSERT_LE(n, (size_t)KO_BC_SIZE_MAX_BYTES);
            size_t oi, oc;
            EXPECT_EQ(ko_bc_decode_size(buf, &oi, &oc), buf + n);
            EXPECT_EQ(oi, i);
            EXPECT_EQ(oc, c);
            const uint8_t *p = buf;
            EXPECT_TRUE(ko_bc_decode_size_checked(&p, buf + n, &oi, &oc));
            p = buf;
            // The encoding has no spare bytes, so dropping the last one must be detected.
            EXPECT_FALSE(ko_bc_decode_size_checked(&p, buf + n - 1, &oi, &oc));
        }
    }
    EXPECT_EQ(ko_bc_encode_size(buf, 0, 0), 1u);
    EXPECT_EQ(buf[0], 0);
    // The cell count takes bit 0 and the info size starts at bit 1: 5 << 1 | 1 = 0x0b.
    EXPECT_EQ(ko_bc_encode_size(buf, 5, 1), 1u);
    EXPECT_EQ(buf[0], 0x0b);
}

TEST(BytecodeLineTable, EntriesAndLookup) {
    // offset 0 -> line 1; offset 3 -> line 2; offset 3 also +999 lines -> line 1001 from 3;
    // offset 40 -> line 1004.
    uint8_t buf[16];
    uint8_t *p = buf;
    // A short entry is one byte, with the offset step in the low five bits and the line step above
    // them: 1 << 5 | 3 = 0x23. The 999-line step does not fit there and takes the two-byte form,
    // hence five bytes for four entries.
    p = ko_bc_encode_line_entry(p, 3, 1);
    p = ko_bc_encode_line_entry(p, 0, 999);
    // Five bits hold at most 31, so the gap of 37 from offset 3 to 40 is split into 31 with no
    // line change and then 6 with the 3 lines.
    p = ko_bc_encode_line_entry(p, 31, 0);
    p = ko_bc_encode_line_entry(p, 6, 3);
    ASSERT_EQ(p - buf, 5);
    EXPECT_EQ(buf[0], 0x23);
    EXPECT_EQ(buf[1], 0x80 | 0x30);  // 999 = 0x3e7: high bits 3 in the first byte
    EXPECT_EQ(buf[2], 0xe7);
    struct Case {
        size_t offset, line;
    } cases[] = {{0, 1}, {2, 1}, {3, 1001}, {33, 1001}, {34, 1001}, {36, 1001}, {40, 1004}, {1000, 1004}};
    for (const Case &c : cases) {
        EXPECT_EQ(ko_bc_get_source_line(buf, p, c.offset), c.line) << c.offset;
    }
    EXPECT_EQ(ko_bc_get_source_line(buf, buf, 10), 1u);
}

// KO_BC_STACK_VAR stands for an effect that has no fixed number in the table; for such opcodes
// ko_bc_stack_effect works it out from the operand.
TEST(BytecodeOpcodes, TableMatchesTheFormat) {
    struct Case {
        uint8_t op;
        ko_bc_arg_kind_t arg;
        int stack;
    } cases[] = {
        {0x10, KO_BC_ARG_QSTR, 1},   {0x15, KO_BC_ARG_QSTR, -1},      {0x1c, KO_BC_ARG_QSTR, 1},
        {0x20, KO_BC_ARG_CHILD_BYTE, KO_BC_STACK_VAR}, {0x22, KO_BC_ARG_SINT, 1}, {0x23, KO_BC_ARG_OBJ, 1},
        {0x2c, KO_BC_ARG_UINT, 1},   {0x32, KO_BC_ARG_CHILD, 1},      {0x33, KO_BC_ARG_CHILD, -1},
        {0x40, KO_BC_ARG_SLABEL_BYTE, 0}, {0x42, KO_BC_ARG_SLABEL, 0}, {0x44, KO_BC_ARG_SLABEL, -1},
        {0x45, KO_BC_ARG_ULABEL, -1}, {0x47, KO_BC_ARG_ULABEL, 2},    {0x4b, KO_BC_ARG_ULABEL, 1},
        {0x50, KO_BC_ARG_NONE, 1},   {0x56, KO_BC_ARG_NONE, -3},      {0x5f, KO_BC_ARG_NONE, 3},
        {0x62, KO_BC_ARG_NONE, -2},  {0x69, KO_BC_ARG_NONE, -1},      {0x70, KO_BC_ARG_NONE, 1},
        {0xaf, KO_BC_ARG_NONE, 1},   {0xbf, KO_BC_ARG_NONE, 1},       {0xc0, KO_BC_ARG_NONE, -1},
        {0xd3, KO_BC_ARG_NONE, 0},   {0xd7, KO_BC_ARG_NONE, -1},      {0xf9, KO_BC_ARG_NONE, -1},
    };
    for (const Case &c : cases) {
        // The cast makes gtest print the opcode as a number; a uint8_t would come out as a
        // character.
        EXPECT_EQ(ko_bc_arg_kind(c.op), c.arg) << (int)c.op;
        EXPECT_EQ(ko_bc_opcodes.op[c.op].stack, c.stack) << (int)c.op;
    }
    // These bytes sit in the gaps and at the edges of the groups, such as 0x6f just before the
    // range at 0x70 and 0xfa just after the one ending at 0xf9.
    const uint8_t not_opcodes[] = {0x00, 0x0f, 0x1d, 0x1f, 0x38, 0x3f, 0x41, 0x4c, 0x4f, 0x60, 0x61,
                                   0x6a, 0x6f, 0xd4, 0xd6, 0xfa, 0xff};
    for (uint8_t op : not_opcodes) {
        EXPECT_FALSE(ko_bc_is_opcode(op)) << (int)op;
    }
    // The samples above cannot notice a stray or lost entry elsewhere, so the total of 207 is
    // checked too. The 64 covers 0x70 to 0xaf and the 35 covers 0xd7 to 0xf9.
    int count = 0;
    for (int op = 0; op < 256; ++op) {
        count += ko_bc_is_opcode((uint8_t)op);
    }
    EXPECT_EQ(count, 72 + 64 + 16 + 16 + 4 + 35);
}

// A call operand holds the positional count in the low byte and the keyword count above it. With 2
// and 1, a function call pops 2 values, a key and value pair and the function, then pushes the
// result: 1 - 5 = -4. A method call also pops self, so it gives -1 even with no arguments.
TEST(BytecodeOpcodes, StackEffectsWithOperands) {
    EXPECT_EQ(ko_bc_stack_effect(KO_BC_CALL_FUNCTION, 2 | (1 << 8)), -4);
    EXPECT_EQ(ko_bc_stack_effect(KO_BC_CALL_FUNCTION_VAR_KW, 2 | (1 << 8)), -5);
    EXPECT_EQ(ko_bc_stack_effect(KO_BC_CALL_METHOD, 0), -1);
    EXPECT_EQ(ko_bc_stack_effect(KO_BC_CALL_METHOD_VAR_KW, 1), -3);
    EXPECT_EQ(ko_bc_stack_effect(KO_BC_BUILD_TUPLE, 0), 1);
    EXPECT_EQ(ko_bc_stack_effect(KO_BC_BUILD_LIST, 3), -2);
    EXPECT_EQ(ko_bc_stack_effect(KO_BC_UNPACK_SEQUENCE, 3), 2);
    // One value is popped; one item before the star, the starred list and two items after it are
    // pushed, giving 4 - 1 = 3.
    EXPECT_EQ(ko_bc_stack_effect(KO_BC_UNPACK_EX, 1 | (2 << 8)), 3);
    // The low two bits select the collection and the rest is a stack depth, which must not affect
    // the result. A dict takes a key and a value, hence -2.
    EXPECT_EQ(ko_bc_stack_effect(KO_BC_STORE_COMP, (5 << 2) | KO_BC_STORE_COMP_LIST), -1);
    EXPECT_EQ(ko_bc_stack_effect(KO_BC_STORE_COMP, (6 << 2) | KO_BC_STORE_COMP_DICT), -2);
    EXPECT_EQ(ko_bc_stack_effect(KO_BC_MAKE_CLOSURE, 2), -1);
    EXPECT_EQ(ko_bc_stack_effect(KO_BC_MAKE_CLOSURE_DEFARGS, 2), -3);
    // A fixed-effect opcode must ignore the operand passed with it.
    EXPECT_EQ(ko_bc_stack_effect(KO_BC_POP_TOP, 99), -1);
}

TEST(BytecodeOpcodes, DispatchTableSelectsEveryOpcode) {
#define ENTRY(name) (int)KO_BC_##name
    // Slots without an opcode get -1. The element type is int so that this marker cannot be
    // confused with the byte 0xff.
    static const int table[256] = {KO_BC_DISPATCH_TABLE(ENTRY, -1)};
#undef ENTRY
    for (int op = 0; op < 256; ++op) {
        if (!ko_bc_is_opcode((uint8_t)op)) {
            EXPECT_EQ(table[op], -1) << op;
        } else if (ko_bc_opcodes.op[op].is_multi) {
            // Every byte of a range dispatches to the range's first opcode.
            EXPECT_LE(table[op], op);
            EXPECT_TRUE(ko_bc_opcodes.op[table[op]].is_multi);
            // Being multi is not enough, since ranges touch: 0xbf and 0xc0 are neighbours in
            // different ranges. The name shows that the entry is in the right one.
            EXPECT_STREQ(ko_bc_opcodes.op[table[op]].name, ko_bc_opcodes.op[op].name);
        } else {
            EXPECT_EQ(table[op], op);
        }
    }
    EXPECT_EQ(table[0x90], KO_BC_LOAD_CONST_SMALL_INT_MULTI);
    EXPECT_EQ(table[0xe0], KO_BC_BINARY_OP_MULTI);
}

// For jumps the target is position + size + offset, counted from the end of the instruction: 0x42
// 0x3e has offset -2, so 10 + 2 - 2 = 10. The trailing byte of 0x40 counts towards the size,
// giving 10 + 3 + 1 = 14. Range opcodes carry the argument in the byte itself: 0xaf is 0xaf - 0x70
// - 16 = 47.
TEST(BytecodeInsn, DecodeChecked) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
        uint8_t op;
        intptr_t arg;
        intptr_t target;  // for jumps, from position 10
        uint8_t extra;
    } cases[] = {
        {{0xb3}, true, 0xb0, 3, 0, 0},
        {{0x70}, true, 0x70, -16, 0, 0},
        {{0xaf}, true, 0x70, 47, 0, 0},
        {{0x22, 0x80, 0x40}, true, 0x22, 64, 0, 0},
        {{0x22, 0x80}, false, 0, 0, 0, 0},
        {{0x42, 0x3e}, true, 0x42, -2, 10, 0},
        {{0x42, 0x80, 0x80}, true, 0x42, 0, 13, 0},
        {{0x42, 0xc0}, false, 0, 0, 0, 0},
        {{0x4b, 0x05}, true, 0x4b, 5, 17, 0},
        {{0x40, 0x41, 0x82}, true, 0x40, 1, 14, 0x82},
        {{0x40, 0x41}, false, 0, 0, 0, 0},
        {{0x20, 0x02, 0x03}, true, 0x20, 2, 0, 3},
        {{0x20, 0x02}, false, 0, 0, 0, 0},
        {{0x00}, false, 0, 0, 0, 0},
        {{}, false, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        ko_bc_insn_t insn;
        bool ok = ko_bc_decode_insn(c.bytes.data(), c.bytes.data() + c.bytes.size(), 10, &insn);
        ASSERT_EQ(ok, c.ok) << (c.bytes.empty() ? -1 : (int)c.bytes[0]);
        if (!ok) {
            continue;
        }
        // Comparing names instead of opcode bytes accepts any byte of the right range, as with
        // 0xb3 against 0xb0. For char pointers EXPECT_EQ compares addresses, so both entries must
        // share one string.
        EXPECT_EQ(ko_bc_opcodes.op[insn.op].name, ko_bc_opcodes.op[c.op].name);
        EXPECT_EQ(insn.arg, c.arg);
        EXPECT_EQ(insn.size, c.bytes.size());
        EXPECT_EQ(insn.extra, c.extra);
        // Other instructions have no target, and the 0 in their rows is a filler.
        if (ko_bc_is_jump(insn.op)) {
            EXPECT_EQ(insn.target, c.target);
        }
    }
}

}  // namespace
